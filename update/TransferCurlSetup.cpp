// The set-up of one libcurl transfer: the address and the options.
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
// Redirects: to http and https only, within the transfer's request limit.
// FTP is passive and binary.
#include "update/TransferCurlParts.h"

#include <QFile>

namespace pgm::update::curl {

namespace {

QString UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        return QString();
    const QString value = QString::fromUtf8(text);
    curl_free(text);
    return value;
}

} // namespace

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
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnRequest);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &d);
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

} // namespace pgm::update::curl
