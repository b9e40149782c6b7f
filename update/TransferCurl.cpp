// InternetDownload over libcurl. The easy handle runs inside a multi handle
// that is polled in short steps, so that the window's events are processed
// during name lookup, connect and every wait, and closing the program ends a
// transfer at once.
#include "update/TransferCurlParts.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace pgm::update {

namespace curl {

// Every error text is cut to 1024 characters; code and text stay in the record for
// LogInternetError.
void SetError(long code, const QString& text)
{
    Transfer().LastErrorCode = code;
    Transfer().LastErrorText = text.left(1024);
}

namespace {

constexpr std::int64_t StatusBodyLimit = 65536; // read past a refused status's body up to this

void EnsureCurl()
{
    // The static runs curl_global_init only on the first transfer; later calls do nothing.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)ready;
}

void ShowError(const QString& text)
{
    TransferState& state = Transfer();
    // Boxes appear only in normal run mode and with a host window; otherwise nothing is shown and
    // BoxesShown stays unchanged.
    if (state.RunMode != rmNormal || !state.Ui)
        return;
    ++state.BoxesShown;
    state.Ui->Beep();
    state.Ui->ShowMessage(text, MsgStr(0), TMsgIcon::Error);
}

std::chrono::milliseconds AllowedTime(const Download& d)
{
    const TransferState& state = *d.State;
    // Example: TimeLimitSec 60, MinRate 4096 and 409600 bytes received give 60 s plus 100000 ms,
    // so 160 s in all. A MinRate of zero or below gives no credit, and a TimeLimitSec below 1
    // counts as 1.
    const std::int64_t credit = state.MinRate > 0 ? d.Total * 1000 / state.MinRate : 0;
    return std::chrono::seconds(std::max(1, state.TimeLimitSec)) +
           std::chrono::milliseconds(credit);
}

// The cancel, abort and time limit checks after a block and between waits;
// false ends the transfer.
bool GoOn(Download& d)
{
    TransferState& state = *d.State;
    // Abort is checked before the question, so a closing program never asks.
    if (TransferAbortRequested()) {
        d.Stopped = Stop::Abort;
        return false;
    }
    if (state.TransferCancelRequested) {
        const Clock::time_point asked = Clock::now();
        const bool stop = !state.WarnOnCancel || ConfirmCancel();
        // Time spent waiting for the user's answer is kept in Asking and left out of the time
        // limit below.
        d.Asking += Clock::now() - asked;
        if (stop) {
            // The question runs the event pump, so closing may have been requested while it was
            // open; that takes precedence over the cancel.
            d.Stopped = TransferAbortRequested() ? Stop::Abort : Stop::Cancel;
            return false;
        }
        state.TransferCancelRequested = false;
    }
    // Checked again for the same reason when the answer was No.
    if (TransferAbortRequested()) {
        d.Stopped = Stop::Abort;
        return false;
    }
    // Two bounds apply: this transfer's own allowance from AllowedTime, and the DeadlineTick
    // shared by a whole check.
    if (Clock::now() - d.Begun - d.Asking > AllowedTime(d) ||
        (state.DeadlineTick > 0 && TickCount() > state.DeadlineTick)) {
        d.Stopped = Stop::TimeLimit;
        return false;
    }
    return true;
}

// The body begins: its size, its bound and the local file.
bool BeginBody(Download& d)
{
    TransferState& state = *d.State;
    curl_off_t length = -1;
    curl_easy_getinfo(d.Easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // KnownSize, when set, is both the expected size and the bound; otherwise MaxBytes bounds a
    // body of unknown size.
    d.Limit = state.KnownSize > 0 ? state.KnownSize : state.MaxBytes;
    if (state.KnownSize > 0) {
        d.Size = state.KnownSize;
    } else if (length >= 0) {
        d.Size = length;
    } else {
        // With no KnownSize and no Content-Length, Size stays 0, so ReportProgress shows no
        // remaining time.
        d.Size = 0;
        if (d.Http) {
            WriteUpdateLog(QStringLiteral("Cannot retrieve file size information for ") +
                           state.Url);
            SetError(0, QString());
            LogInternetError();
        }
    }
    // An announced length past the bound ends the transfer before the local file is created.
    // Example: MaxBytes 65536 and a Content-Length of 100000 stop here; a missing length (-1)
    // passes and is caught block by block in OnBody.
    if (d.Limit > 0 && length > d.Limit) {
        d.Stopped = Stop::TooBig;
        return false;
    }
    // Its result is not checked; if the folder is still missing, CreateTargetFile fails and
    // reports it.
    ForceFolders(QFileInfo(d.LocalFile).absolutePath());
    QString error;
    d.Fd = CreateTargetFile(d.LocalFile, &error);
    if (d.Fd < 0) {
        SetError(CURLE_WRITE_ERROR, error);
        d.Stopped = Stop::WriteFailed;
        return false;
    }
    // The progress clock starts with the body, so connect and redirect time does not lower the
    // shown rate.
    d.Start = TickCount();
    d.BodyStarted = true;
    return true;
}

bool WriteBlock(Download& d, const char* data, std::int64_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(d.Fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure too, so the loop cannot spin without progress.
        if (written <= 0) {
            SetError(CURLE_WRITE_ERROR, QStringLiteral("Cannot write ") + d.LocalFile +
                                            QStringLiteral(": ") +
                                            QString::fromLocal8Bit(std::strerror(errno)));
            d.Stopped = Stop::WriteFailed;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

size_t OnBody(char* data, size_t one, size_t count, void* user)
{
    auto& d = *static_cast<Download*>(user);
    const size_t n = one * count;
    // Applies only until a 200 body has started: the bodies of redirects, 401, 404 and other
    // answers arrive here before the next request is sent.
    if (d.Http && !d.BodyStarted) {
        long status = 0;
        curl_easy_getinfo(d.Easy, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
            // Read past the body of a status that gets no file, so the
            // connection can serve the next request; a long one ends it.
            d.Discarded += static_cast<std::int64_t>(n);
            // Discarded is reset before each request in SendHttpRequest; past 64 KiB the request
            // ends with StatusBody, and SendHttpRequest still judges the answer by its status.
            if (d.Discarded > StatusBodyLimit) {
                d.Stopped = Stop::StatusBody;
                return CURL_WRITEFUNC_ERROR;
            }
            return n;
        }
    }
    // The first block of a wanted body opens the local file; for non-HTTP schemes this is the very
    // first block.
    if (!d.BodyStarted && !BeginBody(d))
        return CURL_WRITEFUNC_ERROR;
    // Checked before writing, so the local file never holds more than Limit bytes. Example: Limit
    // 100, Total 90 and a block of 20 stop here with 90 bytes on disk.
    if (d.Limit > 0 && d.Total + static_cast<std::int64_t>(n) > d.Limit) {
        d.Stopped = Stop::TooBig;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!WriteBlock(d, data, static_cast<std::int64_t>(n)))
        return CURL_WRITEFUNC_ERROR;
    d.Total += static_cast<std::int64_t>(n);
    // GoOn may show the cancel question; by then the block is already written and counted.
    if (!GoOn(d))
        return CURL_WRITEFUNC_ERROR;
    ReportProgress(d.Total, d.Size, d.Start);
    // ReportProgress runs the event pump, so a close requested during it is caught here.
    if (TransferAbortRequested()) {
        d.Stopped = Stop::Abort;
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

size_t OnHeader(char* data, size_t one, size_t count, void* user)
{
    auto& d = *static_cast<Download*>(user);
    const size_t n = one * count;
    // Each response in a redirect or authentication chain sends its own status line, so these keep
    // the last one. Example: "HTTP/1.1 404 Not Found" gives LastStatus 404.
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        d.StatusLine = QString::fromLatin1(data, static_cast<qsizetype>(n)).trimmed();
        d.LastStatus = d.StatusLine.section(QLatin1Char(' '), 1, 1).toLong();
    }
    return n;
}

// Called before every request the library sends, a redirect's or an
// authentication answer's included.
int OnRequest(void* user, char*, char*, int, int)
{
    auto& d = *static_cast<Download*>(user);
    // Requests counts across the whole download, including the resends SendHttpRequest starts.
    if (++d.Requests <= RequestLimit)
        return CURL_PREREQFUNC_OK;
    d.Stopped = Stop::TooManyRequests;
    return CURL_PREREQFUNC_ABORT;
}

namespace {

// One request, run to its end while the window's events are processed.
CURLcode RunRequest(Download& d, CURLM* multi)
{
    CURLcode result = CURLE_OK;
    // The easy handle is added for this request only and removed after the loop on every path, so
    // SendHttpRequest can change its options and run it again.
    if (curl_multi_add_handle(multi, d.Easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    for (;;) {
        int running = 0;
        const CURLMcode code = curl_multi_perform(multi, &running);
        bool done = false;
        int left = 0;
        // All queued messages are drained; a DONE message carries the request's result code.
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        if (code != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            snprintf(d.ErrorBuffer, sizeof d.ErrorBuffer, "%s", curl_multi_strerror(code));
            break;
        }
        // A stop set by a callback ends the loop even before the library reports DONE; running 0
        // without a DONE message leaves result at CURLE_OK.
        if (done || d.Stopped != Stop::None || running == 0)
            break;
        // Waits at most 50 ms for socket activity, so the window's events are processed and GoOn
        // is checked at least that often.
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
        if (d.State->Ui)
            d.State->Ui->ProcessEvents();
        if (!GoOn(d))
            break;
    }
    curl_multi_remove_handle(multi, d.Easy);
    return result;
}

void SetCurlError(Download& d, CURLcode code)
{
    // The text in ErrorBuffer is preferred when it is filled; otherwise the generic text for the
    // code is used.
    SetError(code, d.ErrorBuffer[0] ? QString::fromLocal8Bit(d.ErrorBuffer)
                                    : QString::fromLatin1(curl_easy_strerror(code)));
}

// Stops of our own, told in the error text for the log.
void DescribeStop(Download& d)
{
    // Only these stops get a text here; Cancel and Abort set none, and WriteFailed keeps the text
    // its writer set.
    switch (d.Stopped) {
    case Stop::TooBig:
        SetError(CURLE_FILESIZE_EXCEEDED,
                 QStringLiteral("The file is larger than %1 bytes.").arg(d.Limit));
        break;
    case Stop::TooManyRequests:
        SetError(d.LastStatus, QStringLiteral("No file after %1 requests; the last answer: %2")
                                   .arg(RequestLimit)
                                   .arg(d.StatusLine));
        break;
    case Stop::TimeLimit:
        // The shared DeadlineTick is checked first, so a check-wide timeout is told apart from
        // this transfer's own allowance.
        if (d.State->DeadlineTick > 0 && TickCount() > d.State->DeadlineTick)
            SetError(CURLE_OPERATION_TIMEDOUT,
                     QStringLiteral("The check did not reach a decision within its time limit."));
        else
            SetError(
                CURLE_OPERATION_TIMEDOUT,
                QStringLiteral("The transfer did not end within %1 seconds.")
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(AllowedTime(d)).count()));
        break;
    default:
        break;
    }
}

TransferFailure FailureOfStop(Stop stop)
{
    switch (stop) {
    case Stop::None:
        return TransferFailure::None;
    case Stop::Cancel:
        return TransferFailure::Cancelled;
    case Stop::Abort:
        return TransferFailure::Aborted;
    case Stop::TooBig:
        return TransferFailure::TooLarge;
    case Stop::WriteFailed:
        return TransferFailure::LocalFile;
    case Stop::TooManyRequests:
        return TransferFailure::TooManyRequests;
    case Stop::TimeLimit:
        return TransferFailure::TooSlow;
    case Stop::StatusBody:
        // A long body of a refused status has no failure kind of its own and maps to Other.
        break;
    }
    return TransferFailure::Other;
}

// A failure of the transfer library: where it happened decides what is
// logged and shown.
bool TransportFailure(Download& d, CURLcode code)
{
    TransferState& state = *d.State;
    SetCurlError(d, code);
    curl_off_t connected = 0;
    // Time until the connection was made, zero when none was made; this decides whether a timeout
    // counts as lost or unreachable.
    curl_easy_getinfo(d.Easy, CURLINFO_CONNECT_TIME_T, &connected);
    enum
    {
        Connect,
        NoFile,
        Lost,
        Other
    } kind = Other;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_LOGIN_DENIED:
        kind = Connect;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        // A timeout after connecting, or once the body began, is a lost connection; before that
        // the server was never reached.
        kind = connected > 0 || d.BodyStarted ? Lost : Connect;
        break;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FILE_COULDNT_READ_FILE:
        kind = NoFile;
        break;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        kind = Lost;
        break;
    default:
        break;
    }
    switch (kind) {
    case Connect:
        state.LastFailure = TransferFailure::Unreachable;
        break;
    case NoFile:
        state.LastFailure = TransferFailure::NoFile;
        break;
    case Lost:
        state.LastFailure = TransferFailure::Lost;
        break;
    case Other:
        // The first address's scheme was checked before the request, so an
        // unsupported one came with a redirect (to file:, ftp:, or from https
        // down to http).
        state.LastFailure = code == CURLE_UNSUPPORTED_PROTOCOL ? TransferFailure::RefusedRedirect
                            : code == CURLE_TOO_MANY_REDIRECTS ? TransferFailure::TooManyRequests
                                                               : TransferFailure::Other;
        break;
    }
    // What is logged follows the kind: connect and missing-file failures are always logged, a lost
    // connection only when MsgConnLost is on, and Other not at all.
    switch (kind) {
    case Connect:
        WriteUpdateLog(QStringLiteral("Failed to connect to resource."));
        LogInternetError();
        if (state.MsgHostUnreachable)
            ShowError(MsgStr(31) + QStringLiteral("\r") + state.Host);
        break;
    case NoFile:
        WriteUpdateLog(state.Scheme == QStringLiteral("file")
                           ? QStringLiteral("Failed to open file.")
                           : QStringLiteral("Failed to open ftp file."));
        LogInternetError();
        if (state.MsgNoFile)
            ShowError(MsgStr(33) + state.FileName);
        break;
    case Lost:
        if (state.MsgConnLost) {
            WriteUpdateLog(QStringLiteral("Connection lost downloading file: ") + state.FileName);
            LogInternetError();
            ShowError(MsgStr(34) + state.FileName);
        }
        break;
    case Other:
        break;
    }
    // Always false, so callers can return its result directly.
    return false;
}

// The status rules of the HTTP request: resend with credentials on 401 and
// 407, once more on 404; a status seen twice in a row fails, and so does a
// resend past the request limit (401 and 407 in turn would never repeat).
bool SendHttpRequest(Download& d, CURLM* multi, Options& o)
{
    TransferState& state = *d.State;
    const bool mayAuthenticate = !state.InternetOptions.Has(ioNoAuthentication);
    long previous = -1;
    for (;;) {
        // Checked before each send as well as in OnRequest, so no resend starts once the limit is
        // used up.
        if (d.Requests >= RequestLimit) {
            d.Stopped = Stop::TooManyRequests;
            DescribeStop(d);
            return false;
        }
        // Per-request state is reset, so the discard count, status line and error text describe
        // only this answer.
        d.Discarded = 0;
        d.StatusLine.clear();
        d.ErrorBuffer[0] = '\0';
        const CURLcode code = RunRequest(d, multi);
        // A StatusBody stop is not a failure here; the status still decides whether to resend.
        if (d.Stopped != Stop::None && d.Stopped != Stop::StatusBody) {
            DescribeStop(d);
            return false;
        }
        long status = 0;
        curl_easy_getinfo(d.Easy, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK && d.Stopped != Stop::StatusBody) {
            long tunnel = 0;
            curl_easy_getinfo(d.Easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
            // A proxy answering 407 to the tunnel request for an https address shows up as a
            // transport error. It is turned into status 407 so the proxy credentials can be tried.
            // Any other error, or one after the body began, is a transport failure.
            if (tunnel != 407 || d.BodyStarted)
                return TransportFailure(d, code);
            status = 407; // the proxy refused the tunnel to an https server
        }
        d.Stopped = Stop::None;
        SetError(status, d.StatusLine);
        // Example: 401 with credentials set, then 401 again, fails here; 401, 407, 401 keeps
        // going, bounded only by the request limit.
        if (status == 0 || status == previous)
            return false;
        switch (status) {
        case 200:
            // An empty 200 body never calls OnBody, so the local file is created here.
            return d.BodyStarted || BeginBody(d);
        case 400:
            WriteUpdateLog(QStringLiteral("Error: HTTP_STATUS_BAD_REQUEST, Error code: 400."));
            WriteUpdateLog(QStringLiteral(
                "The request could not be processed by the server due to invalid syntax."));
            return false;
        case 401:
            if (!state.UserName.isEmpty() && mayAuthenticate) {
                o.User = state.UserName.toUtf8();
                o.Password = state.Password.toUtf8();
                curl_easy_setopt(d.Easy, CURLOPT_USERNAME, o.User.constData());
                curl_easy_setopt(d.Easy, CURLOPT_PASSWORD, o.Password.constData());
                // Basic and Digest are both offered; the library answers whichever the server's
                // challenge asks for.
                curl_easy_setopt(d.Easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
            } else if (state.MsgPasswordRequest) {
                // There is no system password dialog to show: the request
                // goes again without credentials.
                WriteUpdateLog(QStringLiteral("Password request: no user name is set for ") +
                               state.Host);
            }
            break;
        case 404:
            // Shown only in normal run mode, and then not resent; otherwise the request goes once
            // more and a second 404 fails on the repeat check.
            if (state.MsgNoFile && state.RunMode == rmNormal) {
                ShowError(MsgStr(33) + state.FileName);
                return false;
            }
            break;
        case 407:
            if (!state.ProxyUser.isEmpty() && mayAuthenticate) {
                o.ProxyUser = state.ProxyUser.toUtf8();
                o.ProxyPassword = state.ProxyPassword.toUtf8();
                curl_easy_setopt(d.Easy, CURLOPT_PROXYUSERNAME, o.ProxyUser.constData());
                curl_easy_setopt(d.Easy, CURLOPT_PROXYPASSWORD, o.ProxyPassword.constData());
                curl_easy_setopt(d.Easy, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
            } else if (state.MsgPasswordRequest) {
                WriteUpdateLog(QStringLiteral("Password request: no proxy user name is set for ") +
                               state.ProxyServer);
            }
            break;
        default:
            // Any other status fails, with its code and status line already stored by SetError
            // above.
            return false;
        }
        // Remembered so that the same status twice in a row ends the loop.
        previous = status;
    }
}

bool Fetch(Download& d, const QString& address)
{
    TransferState& state = *d.State;
    // Both handles are freed by their deleters on every return; d.Easy only borrows the pointer.
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        SetError(CURLE_FAILED_INIT, QStringLiteral("The transfer library cannot start."));
        WriteUpdateLog(QStringLiteral("Failed to open http session."));
        LogInternetError();
        return false;
    }
    d.Easy = easy.get();
    Options o;
    o.Url = SplitUrl(state, address);
    // An empty result from SplitUrl ends the fetch without setting an error here.
    if (o.Url.isEmpty())
        return false;
    d.Http = state.Scheme == QStringLiteral("http") || state.Scheme == QStringLiteral("https");
    Configure(d, o);
    if (d.Http)
        return SendHttpRequest(d, multi.get(), o);
    const CURLcode code = RunRequest(d, multi.get());
    if (d.Stopped != Stop::None) {
        DescribeStop(d);
        return false;
    }
    if (code != CURLE_OK)
        return TransportFailure(d, code);
    // An empty file over ftp or file never calls OnBody, so the local file is created here.
    return d.BodyStarted || BeginBody(d);
}

} // namespace
} // namespace curl

bool InternetDownload(const QString& url, const QString& localFile)
{
    using namespace curl;
    TransferState& state = Transfer();
    // One transfer at a time: a click that arrives through the event pump
    // while one runs must not start a second.
    if (state.TransferActive)
        return false;
    state.LastFailure = TransferFailure::None;
    if (TransferAbortRequested()) {
        state.LastFailure = TransferFailure::Aborted;
        return false;
    }
    // Only local interfaces are checked; with none up, the fetch is not tried and counts as
    // unreachable.
    if (!IsInternetConnected()) {
        state.LastFailure = TransferFailure::Unreachable;
        return false;
    }
    EnsureCurl();
    // Set only after the early returns and cleared at the end, so every path that sets it also
    // clears it.
    state.TransferActive = true;
    SetError(0, QString());
    Download d;
    d.State = &state;
    d.LocalFile = localFile;
    bool ok = Fetch(d, url);
    // d.Fd is open only once a body began; a failed close can carry a delayed write error and
    // turns the result into a failure only when the fetch had succeeded.
    if (d.Fd >= 0 && ::close(d.Fd) != 0 && ok) {
        SetError(CURLE_WRITE_ERROR, QStringLiteral("Cannot write ") + localFile);
        ok = false;
    }
    // A LastFailure already set by TransportFailure is kept; otherwise it comes from the stop or,
    // failing that, a last status of 404.
    if (!ok && state.LastFailure == TransferFailure::None)
        state.LastFailure = d.Stopped != Stop::None ? FailureOfStop(d.Stopped)
                            : d.LastStatus == 404   ? TransferFailure::NoFile
                                                    : TransferFailure::Other;
    // A user's cancel or the program closing is not logged as an error.
    if (!ok && !state.TransferCancelRequested && d.Stopped != Stop::Abort) {
        WriteUpdateLog(QStringLiteral("INet download terminated due to error."));
        LogInternetError();
    }
    state.TransferActive = false;
    return ok;
}

} // namespace pgm::update
