#include "platform/FileOps.h"

#include <QFile>

#include <gio/gio.h>

namespace pgm::platform {

// GIO's trash writes the info file before the move, trashes a link as the
// link, checks the owner of a volume's trash folder, creates the user's trash
// folders on a fresh account and fails cleanly on over-long names.
Result MoveToTrash(const QByteArray& path)
{
    if (path.isEmpty() || path.contains('\0'))
        return Result::Failure(SystemReason(ENOENT));
    GFile* file = g_file_new_for_path(path.constData());
    GError* error = nullptr;
    const gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok)
        return Result::Success();
    Result result = Result::Failure(error ? QString::fromUtf8(error->message)
                                          : QStringLiteral("unknown error"));
    if (error)
        g_error_free(error);
    return result;
}

} // namespace pgm::platform
