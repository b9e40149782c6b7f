// The parts of the libcurl transfer that its two source files share: the
// record of one running download and the request set-up.
#pragma once

#include "update/Transfer.h"

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace pgm::update::curl {

constexpr long ReadBlock = 24576;
// Every request of one transfer counts: the status rules' resends, redirects
// and the library's answers to an authentication challenge, so a server that
// alternates its refusals cannot keep the program asking.
constexpr int RequestLimit = 5;
constexpr long RedirectLimit = RequestLimit - 1;

using Clock = std::chrono::steady_clock;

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
    TooManyRequests,
    TimeLimit,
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
    int Requests = 0;
    Clock::time_point Begun = Clock::now();
    Clock::duration Asking{}; // spent in the cancel question, not the server's time
    long LastStatus = 0;
    QString StatusLine;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
};

struct Options
{
    QByteArray Url, Proxy, NoProxy, User, Password, ProxyUser, ProxyPassword, CaFile, RedirectTo;
    std::unique_ptr<curl_slist, ListDeleter> Headers;
};

void SetError(long code, const QString& text);

// The library's callbacks, with the Download as their data.
size_t OnBody(char* data, size_t one, size_t count, void* user);
size_t OnHeader(char* data, size_t one, size_t count, void* user);
int OnRequest(void* user, char*, char*, int, int);

// Splits the address into the state's parts and gives it the port setting.
// Returns the address to fetch, or empty when it cannot be used.
QByteArray SplitUrl(TransferState& state, const QString& address);
// The settings as options of the easy handle; o keeps the texts it points to.
void Configure(Download& d, Options& o);

} // namespace pgm::update::curl
