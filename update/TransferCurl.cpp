// InternetDownload over libcurl. The easy handle runs inside a multi handle
// that is polled in short steps, so that the window's events are processed
// during name lookup, connect and every wait, and closing the program ends a
// transfer at once.
//
// The request flags of the settings and what they become here:
//   coAlwaysReload                  "Cache-Control: no-cache" (HTTP)
//   coPragmaNoCache                 "Pragma: no-cache" (HTTP)
//   coReloadIfNoExpireInformation,
//   coReloadUpdatedObjects,
//   coNoCacheWrite,
//   coCreateTempFilesIfCantCache,
//   coUseCacheIfNetFail             none: there is no local cache, every
//                                   request goes to the server
//   ioIgnoreCertificateInvalid      the host name of the certificate is not
//                                   checked (the issuer always is)
//   ioIgnoreCertificateDateInvalid  none: an expired certificate is refused
//   ioIgnoreRedirectToHTTP          an https address may redirect to http;
//                                   without it such a redirect fails
//   ioIgnoreRedirectToHTTPS         none: http may always redirect to https
//   ioKeepConnection                connection reuse and TCP keep-alive;
//                                   without it every request has its own
//                                   connection
//   ioNoAuthentication              no user name and password are sent on 401
//                                   or 407 (FTP logs in as configured)
//   ioNoAutoRedirect                redirects are not followed (the status
//                                   fails the transfer)
//   ioNoCookies                     no cookie engine; without it cookies live
//                                   for the one transfer (redirects, 401)
//   ioNoCookieDialog, ioSecure      none
// Redirects: at most 10, to http and https only. FTP is passive and binary.
#include "update/Transfer.h"

#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace pgm::update {

namespace {

constexpr long ReadBlock = 24576;
constexpr std::int64_t StatusBodyLimit = 65536; // read past a refused status's body up to this
constexpr long RedirectLimit = 10;

void EnsureCurl()
{
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)ready;
}

struct EasyDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter
{
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct UrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

enum class Stop
{
    None,
    Cancel,      // the user's cancel, or the question answered Yes
    Abort,       // the program is closing
    TooBig,      // the body outgrew its bound
    WriteFailed, // the local file
    StatusBody,  // a refused status's body was longer than we read past
};

struct Download
{
    TransferState* State = nullptr;
    CURL* Easy = nullptr;
    QString LocalFile;
    bool Http = false;
    int Fd = -1;
    bool BodyStarted = false;
    std::int64_t Size = 0, Total = 0, Start = 0, Limit = 0, Discarded = 0;
    Stop Stopped = Stop::None;
    QString StatusLine;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
};

void SetError(long code, const QString& text)
{
    Transfer().LastErrorCode = code;
    Transfer().LastErrorText = text.left(1024);
}

void ShowError(const QString& text)
{
    const TransferState& state = Transfer();
    if (state.RunMode != rmNormal || !state.Ui)
        return;
    state.Ui->Beep();
    state.Ui->ShowMessage(text, MsgStr(0), TMsgIcon::Error);
}

// The cancel and abort checks after a block and between waits; false ends
// the transfer.
bool GoOn(Download& d)
{
    TransferState& state = *d.State;
    if (TransferAbortRequested()) {
        d.Stopped = Stop::Abort;
        return false;
    }
    if (state.TransferCancelRequested) {
        if (!state.WarnOnCancel || ConfirmCancel()) {
            d.Stopped = TransferAbortRequested() ? Stop::Abort : Stop::Cancel;
            return false;
        }
        state.TransferCancelRequested = false;
    }
    if (TransferAbortRequested()) {
        d.Stopped = Stop::Abort;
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
    d.Limit = state.KnownSize > 0 ? state.KnownSize : state.MaxBytes;
    if (state.KnownSize > 0) {
        d.Size = state.KnownSize;
    } else if (length >= 0) {
        d.Size = length;
    } else {
        d.Size = 0;
        if (d.Http) {
            WriteUpdateLog(QStringLiteral("Cannot retrieve file size information for ") +
                           state.Url);
            SetError(0, QString());
            LogInternetError();
        }
    }
    if (d.Limit > 0 && length > d.Limit) {
        d.Stopped = Stop::TooBig;
        return false;
    }
    ForceFolders(QFileInfo(d.LocalFile).absolutePath());
    QString error;
    d.Fd = CreateTargetFile(d.LocalFile, &error);
    if (d.Fd < 0) {
        SetError(CURLE_WRITE_ERROR, error);
        d.Stopped = Stop::WriteFailed;
        return false;
    }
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

size_t OnBody(char* data, size_t one, size_t count, void* user)
{
    auto& d = *static_cast<Download*>(user);
    const size_t n = one * count;
    if (d.Http && !d.BodyStarted) {
        long status = 0;
        curl_easy_getinfo(d.Easy, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
            // Read past the body of a status that gets no file, so the
            // connection can serve the next request; a long one ends it.
            d.Discarded += static_cast<std::int64_t>(n);
            if (d.Discarded > StatusBodyLimit) {
                d.Stopped = Stop::StatusBody;
                return CURL_WRITEFUNC_ERROR;
            }
            return n;
        }
    }
    if (!d.BodyStarted && !BeginBody(d))
        return CURL_WRITEFUNC_ERROR;
    if (d.Limit > 0 && d.Total + static_cast<std::int64_t>(n) > d.Limit) {
        d.Stopped = Stop::TooBig;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!WriteBlock(d, data, static_cast<std::int64_t>(n)))
        return CURL_WRITEFUNC_ERROR;
    d.Total += static_cast<std::int64_t>(n);
    if (!GoOn(d))
        return CURL_WRITEFUNC_ERROR;
    ReportProgress(d.Total, d.Size, d.Start);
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
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0)
        d.StatusLine = QString::fromLatin1(data, static_cast<qsizetype>(n)).trimmed();
    return n;
}

// One request, run to its end while the window's events are processed.
CURLcode RunRequest(Download& d, CURLM* multi)
{
    CURLcode result = CURLE_OK;
    if (curl_multi_add_handle(multi, d.Easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    for (;;) {
        int running = 0;
        const CURLMcode code = curl_multi_perform(multi, &running);
        bool done = false;
        int left = 0;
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
        if (done || d.Stopped != Stop::None || running == 0)
            break;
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
    SetError(code, d.ErrorBuffer[0] ? QString::fromLocal8Bit(d.ErrorBuffer)
                                    : QString::fromLatin1(curl_easy_strerror(code)));
}

// Stops of our own, told in the error text for the log.
void DescribeStop(Download& d)
{
    if (d.Stopped == Stop::TooBig)
        SetError(CURLE_FILESIZE_EXCEEDED,
                 QStringLiteral("The file is larger than %1 bytes.").arg(d.Limit));
}

// A failure of the transfer library: where it happened decides what is
// logged and shown.
bool TransportFailure(Download& d, CURLcode code)
{
    TransferState& state = *d.State;
    SetCurlError(d, code);
    curl_off_t connected = 0;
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
    return false;
}

QString UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        return QString();
    const QString value = QString::fromUtf8(text);
    curl_free(text);
    return value;
}

// Splits the address into the state's parts and gives it the port setting.
// Returns the address to fetch, or empty when it cannot be used.
QByteArray SplitUrl(TransferState& state, const QString& address)
{
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    state.Url = address;
    state.Scheme.clear();
    state.Host.clear();
    state.UrlPath.clear();
    state.FileName.clear();
    state.FtpFolder.clear();
    QString text = address.trimmed();
    text.replace(QLatin1Char(' '), QStringLiteral("%20"));
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.toUtf8().constData(), 0) != CURLUE_OK) {
        SetError(CURLE_URL_MALFORMAT, QStringLiteral("Not a usable address: ") + address);
        return QByteArray();
    }
    state.Scheme = UrlPart(url.get(), CURLUPART_SCHEME).toLower();
    if (state.Scheme != QStringLiteral("http") && state.Scheme != QStringLiteral("https") &&
        state.Scheme != QStringLiteral("ftp") && state.Scheme != QStringLiteral("file")) {
        SetError(CURLE_UNSUPPORTED_PROTOCOL,
                 QStringLiteral("Unsupported protocol: ") + state.Scheme);
        return QByteArray();
    }
    state.Host = UrlPart(url.get(), CURLUPART_HOST);
    state.UrlPath = UrlPart(url.get(), CURLUPART_PATH, CURLU_URLDECODE);
    const qsizetype cut = std::max(state.UrlPath.lastIndexOf(QLatin1Char('/')),
                                   state.UrlPath.lastIndexOf(QLatin1Char('\\')));
    state.FileName = state.UrlPath.mid(cut + 1);
    state.FtpFolder = state.UrlPath.left(cut + 1);
    if (state.FtpFolder.startsWith(QLatin1Char('/')) ||
        state.FtpFolder.startsWith(QLatin1Char('\\')))
        state.FtpFolder.remove(0, 1);
    if (state.Scheme != QStringLiteral("file")) {
        // The port written in the address is not used; the port setting is,
        // 0 meaning the scheme's own.
        if (state.ServerPort < 0 || state.ServerPort > 65535) {
            SetError(CURLE_URL_MALFORMAT,
                     QStringLiteral("Not a usable port: %1").arg(state.ServerPort));
            return QByteArray();
        }
        const QByteArray port = QByteArray::number(state.ServerPort);
        if (curl_url_set(url.get(), CURLUPART_PORT,
                         state.ServerPort > 0 ? port.constData() : nullptr, 0) != CURLUE_OK) {
            SetError(CURLE_URL_MALFORMAT, QStringLiteral("Not a usable address: ") + address);
            return QByteArray();
        }
    }
    char* full = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &full, 0) != CURLUE_OK || !full) {
        SetError(CURLE_URL_MALFORMAT, QStringLiteral("Not a usable address: ") + address);
        return QByteArray();
    }
    QByteArray result(full);
    curl_free(full);
    return result;
}

struct Options
{
    QByteArray Url, Proxy, NoProxy, User, Password, ProxyUser, ProxyPassword, CaFile, RedirectTo;
    std::unique_ptr<curl_slist, ListDeleter> Headers;
};

void Configure(Download& d, Options& o)
{
    TransferState& state = *d.State;
    CURL* easy = d.Easy;
    const TnuInternetOptions io = state.InternetOptions;
    curl_easy_setopt(easy, CURLOPT_URL, o.Url.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, d.ErrorBuffer);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Net Update");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp,file");
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, ReadBlock);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &d);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, state.ConnectTimeoutMs)));
    // A server that stops sending ends the transfer as a lost connection.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(std::max(1, state.StallTimeoutSec)));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     long(std::max(1, state.StallTimeoutSec)));

    switch (state.AccessType) {
    case atPreconfig:
        break; // the proxy settings of the environment, as the library reads them
    case atDirect:
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        break;
    case atUseProxy:
        o.Proxy =
            (state.ProxyPort.isEmpty() ? state.ProxyServer
                                       : state.ProxyServer + QLatin1Char(':') + state.ProxyPort)
                .toUtf8();
        o.NoProxy = ConvertProxyBypass(state.ProxyBypass).toUtf8();
        curl_easy_setopt(easy, CURLOPT_PROXY, o.Proxy.constData());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, o.NoProxy.constData());
        break;
    }

    const bool keep = io.Has(ioKeepConnection);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, keep ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, keep ? 1L : 0L);

    // Certificates: the issuer is always verified, the host name unless the
    // settings say otherwise.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, io.Has(ioIgnoreCertificateInvalid) ? 0L : 2L);
    if (!state.CaFile.isEmpty()) {
        o.CaFile = QFile::encodeName(state.CaFile);
        curl_easy_setopt(easy, CURLOPT_CAINFO, o.CaFile.constData());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }

    if (d.Http) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, io.Has(ioNoAutoRedirect) ? 0L : 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, RedirectLimit);
        const bool secure = state.Scheme == QStringLiteral("https");
        o.RedirectTo = secure && !io.Has(ioIgnoreRedirectToHTTP) ? "https" : "http,https";
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, o.RedirectTo.constData());
        curl_slist* headers = nullptr;
        if (state.CacheOptions.Has(coAlwaysReload))
            headers = curl_slist_append(headers, "Cache-Control: no-cache");
        if (state.CacheOptions.Has(coPragmaNoCache))
            headers = curl_slist_append(headers, "Pragma: no-cache");
        o.Headers.reset(headers);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        if (!io.Has(ioNoCookies))
            curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    } else if (state.Scheme == QStringLiteral("ftp") && !state.UserName.isEmpty()) {
        o.User = state.UserName.toUtf8();
        o.Password = state.Password.toUtf8();
        curl_easy_setopt(easy, CURLOPT_USERNAME, o.User.constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, o.Password.constData());
    }
}

// The status rules of the HTTP request: resend with credentials on 401 and
// 407, once more on 404; a status seen twice in a row fails.
bool SendHttpRequest(Download& d, CURLM* multi, Options& o)
{
    TransferState& state = *d.State;
    const bool mayAuthenticate = !state.InternetOptions.Has(ioNoAuthentication);
    long previous = -1;
    for (;;) {
        d.Discarded = 0;
        d.StatusLine.clear();
        d.ErrorBuffer[0] = '\0';
        const CURLcode code = RunRequest(d, multi);
        if (d.Stopped != Stop::None && d.Stopped != Stop::StatusBody) {
            DescribeStop(d);
            return false;
        }
        long status = 0;
        curl_easy_getinfo(d.Easy, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK && d.Stopped != Stop::StatusBody) {
            long tunnel = 0;
            curl_easy_getinfo(d.Easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
            if (tunnel != 407 || d.BodyStarted)
                return TransportFailure(d, code);
            status = 407; // the proxy refused the tunnel to an https server
        }
        d.Stopped = Stop::None;
        SetError(status, d.StatusLine);
        if (status == 0 || status == previous)
            return false;
        switch (status) {
        case 200:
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
                curl_easy_setopt(d.Easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
            } else if (state.MsgPasswordRequest) {
                // There is no system password dialog to show: the request
                // goes again without credentials.
                WriteUpdateLog(QStringLiteral("Password request: no user name is set for ") +
                               state.Host);
            }
            break;
        case 404:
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
            return false;
        }
        previous = status;
    }
}

bool Fetch(Download& d, const QString& address)
{
    TransferState& state = *d.State;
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
    return d.BodyStarted || BeginBody(d);
}

} // namespace

bool InternetDownload(const QString& url, const QString& localFile)
{
    TransferState& state = Transfer();
    // One transfer at a time: a click that arrives through the event pump
    // while one runs must not start a second.
    if (state.TransferActive || TransferAbortRequested())
        return false;
    if (!IsInternetConnected())
        return false;
    EnsureCurl();
    state.TransferActive = true;
    SetError(0, QString());
    Download d;
    d.State = &state;
    d.LocalFile = localFile;
    bool ok = Fetch(d, url);
    if (d.Fd >= 0 && ::close(d.Fd) != 0 && ok) {
        SetError(CURLE_WRITE_ERROR, QStringLiteral("Cannot write ") + localFile);
        ok = false;
    }
    if (!ok && !state.TransferCancelRequested && d.Stopped != Stop::Abort) {
        WriteUpdateLog(QStringLiteral("INet download terminated due to error."));
        LogInternetError();
    }
    state.TransferActive = false;
    return ok;
}

} // namespace pgm::update
