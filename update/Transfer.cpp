/*
 * Holds the process-wide transfer record and the helpers the downloads share: message texts, the
 * cancel question, the closing flag, a replaceable monotonic clock, the progress display, a block
 * copy with progress, password unscrambling, the interface check and the proxy bypass conversion.
 * Transfer() returns one static TransferState that the loaders fill and every helper reads. The
 * copy loop hands control to the host's event pump through ReportProgress, where a cancel click or
 * RequestTransferAbort can arrive, and it checks both flags after each block.
 */
#include "update/Transfer.h"

#include "update/MessageFormat.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::update {

namespace {

// Set by RequestTransferAbort and cleared only by ResetTransferAbortForTests, so once closing
// starts every later copy or transfer fails at once.
bool g_abort = false;
std::function<std::int64_t()> g_tickSource;
std::function<bool()> g_connectivityProbe;

// 48 KiB per read; progress is reported once per block.
constexpr std::int64_t CopyBlock = 49152;

QString SystemError(const QString& what, const QString& path, int error)
{
    return what + QStringLiteral(" ") + path + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(error));
}

// write may take fewer bytes than asked; the loop continues from where it stopped and retries an
// interrupted call, returning false on any other error with errno left for the caller's message.
bool WriteAll(int fd, const char* data, std::int64_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Minutes and seconds of a span in milliseconds. Whole numbers throughout:
// the floating form of the design turns 61 s into "1.00".
void SplitMinutes(std::int64_t ms, std::int64_t& minutes, std::int64_t& seconds)
{
    // Negative spans show as 0:00. Example: 61000 ms gives 1 minute and 1 second; 59999 ms gives 0
    // and 59.
    if (ms < 0)
        ms = 0;
    minutes = ms / 60000;
    seconds = (ms % 60000) / 1000;
}

} // namespace

TransferState& Transfer()
{
    static TransferState state;
    return state;
}

QString MsgStr(int index)
{
    const QStringList& texts = Transfer().MsgStrs;
    return index >= 0 && index < texts.size() ? texts.at(index) : QString();
}

bool ConfirmCancel()
{
    UpdateHost* ui = Transfer().Ui;
    // Without a host window there is no one to ask, so the cancel is taken as confirmed.
    if (!ui)
        return true;
    ui->Beep();
    ++Transfer().BoxesShown;
    return ui->AskYesNo(MsgStr(32), MsgStr(0), TMsgIcon::Question);
}

void RequestTransferAbort()
{
    g_abort = true;
}

bool TransferAbortRequested()
{
    return g_abort;
}

void ResetTransferAbortForTests()
{
    g_abort = false;
}

std::int64_t TickCount()
{
    if (g_tickSource)
        return g_tickSource();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SetTickSource(std::function<std::int64_t()> source)
{
    g_tickSource = std::move(source);
}

void ReportProgress(std::int64_t bytesDone, std::int64_t bytesTotal, std::int64_t startTick)
{
    TransferState& state = Transfer();
    // The added millisecond keeps elapsed above zero even when the report comes in the same tick
    // as the start.
    const std::int64_t elapsed = TickCount() - startTick + 1;
    std::int64_t elapsedMinutes = 0, elapsedSeconds = 0;
    SplitMinutes(elapsed, elapsedMinutes, elapsedSeconds);

    // Before the first byte the rate is 0 and the remaining time unknown; it
    // shows as 0.00, as it does once the whole size (or more, when the size
    // was not known) has arrived.
    std::int64_t remaining = 0;
    // Example: 1000 of 4000 bytes after 20000 ms gives 3000 * 20000 / 1000 = 60000 ms left, shown
    // as 1 minute 0 seconds.
    if (bytesDone > 0 && bytesTotal > bytesDone) {
        // (total - done) / (done / elapsed), as one division: dividing twice
        // in floating point turns 61000 ms into 60999.
        const long double left = static_cast<long double>(bytesTotal - bytesDone) *
                                 static_cast<long double>(elapsed) /
                                 static_cast<long double>(bytesDone);
        // Capped so the conversion cannot overflow int64_t when few bytes arrived over a long
        // time.
        remaining = left < 9.0e15L ? static_cast<std::int64_t>(left) : std::int64_t(9.0e15);
    }
    std::int64_t remainingMinutes = 0, remainingSeconds = 0;
    SplitMinutes(remaining, remainingMinutes, remainingSeconds);

    UpdateHost* ui = state.Ui;
    if (!ui)
        return;
    ui->SetProgress(bytesTotal, bytesDone);
    ui->SetCounterLine(
        FormatMessage(MsgStr(state.InstallPhase ? 11 : 10), {state.CurrentFile, state.FileCount}));
    ui->SetStatusLine(
        FormatMessage(MsgStr(9), {qlonglong(elapsedMinutes), qlonglong(elapsedSeconds),
                                  qlonglong(remainingMinutes), qlonglong(remainingSeconds),
                                  double(bytesDone) / 1024.0, double(bytesTotal) / 1024.0}));
    // Lets the window repaint and handle clicks; a cancel or close requested here is seen by the
    // caller after this returns.
    ui->ProcessEvents();
}

CopyResult CopyFileWithProgress(const QString& source, const QString& target, bool warnOnCancel)
{
    TransferState& state = Transfer();
    CopyResult result;
    // A copy asked for after closing began fails before touching any file.
    if (g_abort) {
        result.Ok = false;
        result.Error = QStringLiteral("The program is closing.");
        return result;
    }
    const QByteArray sourceName = QFile::encodeName(source);
    const QByteArray targetName = QFile::encodeName(target);
    struct stat sourceStat
    {};
    if (::stat(sourceName.constData(), &sourceStat) != 0) {
        result.Ok = false;
        result.Error = SystemError(QStringLiteral("Cannot open"), source, errno);
        return result;
    }
    // Copying a file onto itself would empty it: the same file under any
    // path is left alone.
    struct stat targetStat
    {};
    // Comparing device and inode catches the same file reached through links or other paths; this
    // returns Ok with nothing copied.
    if (::stat(targetName.constData(), &targetStat) == 0 &&
        targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino)
        return result;
    if (!S_ISREG(sourceStat.st_mode)) {
        result.Ok = false;
        result.Error = QStringLiteral("Cannot copy ") + source + QStringLiteral(": not a file");
        return result;
    }
    if (!ForceFolders(QFileInfo(target).absolutePath())) {
        result.Ok = false;
        result.Error = QStringLiteral("Cannot create the folder of ") + target;
        return result;
    }
    // O_NONBLOCK keeps the open from hanging if the path now names a pipe; the fstat below checks
    // again what was actually opened, since the path may have changed after stat.
    const int in = ::open(sourceName.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        result.Ok = false;
        result.Error = SystemError(QStringLiteral("Cannot open"), source, errno);
        return result;
    }
    struct stat opened
    {};
    if (::fstat(in, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(in);
        result.Ok = false;
        result.Error = QStringLiteral("Cannot copy ") + source + QStringLiteral(": not a file");
        return result;
    }
    QString error;
    const int out = CreateTargetFile(target, &error);
    if (out < 0) {
        ::close(in);
        result.Ok = false;
        result.Error = error;
        return result;
    }
    // Progress is measured against the size at open time; the loop still reads until read returns
    // 0.
    const std::int64_t size = opened.st_size;
    const std::int64_t start = TickCount();
    std::int64_t copied = 0;
    QByteArray block(CopyBlock, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(in, block.data(), static_cast<size_t>(CopyBlock));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.Ok = false;
            result.Error = SystemError(QStringLiteral("Cannot read"), source, errno);
            break;
        }
        if (got == 0)
            break;
        if (!WriteAll(out, block.constData(), got)) {
            result.Ok = false;
            result.Error = SystemError(QStringLiteral("Cannot write"), target, errno);
            break;
        }
        copied += got;
        // The flag is honoured only when the caller wants the question; a No clears it and the
        // copy continues.
        if (state.CopyCancelRequested && warnOnCancel) {
            if (ConfirmCancel()) {
                result.Ok = false;
                result.Cancelled = true;
                break;
            }
            state.CopyCancelRequested = false;
        }
        ReportProgress(copied, size, start);
        if (g_abort) {
            result.Ok = false;
            result.Error = QStringLiteral("The program is closing.");
            break;
        }
    }
    // A partial copy keeps its own time, so that it never looks like the
    // source.
    if (result.Ok) {
        const timespec times[2] = {opened.st_atim, opened.st_mtim};
        if (::futimens(out, times) != 0) {
            result.Ok = false;
            result.Error = SystemError(QStringLiteral("Cannot set the time of"), target, errno);
        }
    }
    // A failing close can carry a delayed write error, so it counts as a write failure, but it
    // does not replace an earlier error.
    if (::close(out) != 0 && result.Ok) {
        result.Ok = false;
        result.Error = SystemError(QStringLiteral("Cannot write"), target, errno);
    }
    ::close(in);
    return result;
}

QString UnscrambleText(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() == 0)
            break;
        // Stops at the first zero unit, which is left out; exclusive or with the same value twice
        // gives back the original.
        plain += QChar(char16_t(c.unicode() ^ 0x17));
    }
    return plain;
}

bool IsInternetConnected()
{
    if (g_connectivityProbe)
        return g_connectivityProbe();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool connected = false;
    for (ifaddrs* entry = list; entry && !connected; entry = entry->ifa_next) {
        // Only interfaces that are up, not loopback and carrying an address count; the loop stops
        // at the first IPv4 or IPv6 one. Whether a server can be reached is not tested.
        if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK) || !(entry->ifa_flags & IFF_UP))
            continue;
        const int family = entry->ifa_addr->sa_family;
        connected = family == AF_INET || family == AF_INET6;
    }
    ::freeifaddrs(list);
    return connected;
}

void SetConnectivityProbe(std::function<bool()> probe)
{
    g_connectivityProbe = std::move(probe);
}

QString ConvertProxyBypass(const QString& bypass)
{
    static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
    QStringList hosts;
    // Semicolons, commas and any whitespace separate entries, and empty pieces are dropped.
    // Example: "a;b c,*.d" gives "a,b,c,d".
    for (QString entry : bypass.split(separators, Qt::SkipEmptyParts)) {
        // "<local>" (names without a dot) has no counterpart; the library
        // matches a name together with every name below it, so "*.x" is "x".
        if (entry.compare(QStringLiteral("<local>"), Qt::CaseInsensitive) == 0)
            continue;
        if (entry.startsWith(QStringLiteral("*.")))
            entry = entry.mid(2);
        // A lone "*" is returned at once as the whole result, dropping any hosts collected so far.
        if (entry == QStringLiteral("*"))
            return entry; // every host
        // Entries with a wildcard anywhere else are left out, as is an entry that was just "*.".
        if (entry.isEmpty() || entry.contains(QLatin1Char('*')))
            continue;
        hosts << entry;
    }
    return hosts.join(QLatin1Char(','));
}

} // namespace pgm::update
