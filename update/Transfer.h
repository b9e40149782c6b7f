#pragma once

#include "update/UpdateHost.h"
#include "update/UpdateTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace pgm::update {

// Why the last transfer failed, for the words the window finds for it.
enum class TransferFailure
{
    None,
    Unreachable,     // no connection to the server
    NoFile,          // the server has no such file
    Lost,            // the connection broke off or stalled
    TooLarge,        // the body announced or outgrew its bound
    TooSlow,         // the transfer or the whole check ran out of time
    RefusedRedirect, // a redirect to a scheme or address not followed
    TooManyRequests, // resends, redirects and challenges past the limit
    Cancelled,       // the user's cancel
    Aborted,         // the program is closing
    LocalFile,       // the local file could not be written
    Other,
};

// The settings and flags of the internet transfers: one record per process,
// filled by the two loaders before transfers.
struct TransferState
{
    UpdateHost* Ui = nullptr; // owner of messages, progress display, event pump
    QString TempFolder;       // GetTempFolder(), trailing '/'
    QString LogPath;
    bool LogOn = false;
    TnuAccessType AccessType = atPreconfig;
    TnuRunMode RunMode = rmNormal;
    bool WarnOnCancel = true;
    std::int64_t ServerPort = 0;
    QString UserName, Password;
    QString ProxyServer, ProxyPort, ProxyUser, ProxyPassword, ProxyBypass;
    TnuCacheOptions CacheOptions;
    TnuInternetOptions InternetOptions;
    bool MsgConnLost = false, MsgHostUnreachable = false, MsgNoFile = false,
         MsgPasswordRequest = false;
    QStringList MsgStrs; // the component's 35 texts ([0] caption, [9]-[11] progress, [31]-[34])
    std::int64_t KnownSize = 0; // 0: ask the server; otherwise the body may not grow past it
    // Bound of a body of unknown size (the update information file); 0: none.
    std::int64_t MaxBytes = 0;
    QString Url, Scheme, Host, UrlPath, FileName, FtpFolder;
    bool TransferActive = false, TransferCancelRequested = false, CopyCancelRequested = false;
    bool InstallPhase = false;
    int CurrentFile = 1, FileCount = 0; // for the counter line of ReportProgress
    QString CaFile; // tests only: trust this CA file instead of the system store
    int ConnectTimeoutMs = 30000;
    int StallTimeoutSec = 30; // no byte for this long: the connection is lost
    // A whole transfer, every request of it included, ends after
    // TimeLimitSec plus one second for every MinRate bytes of the file that
    // have arrived: a server that sends a byte now and then cannot hold the
    // check for ever, while a large file at a usable rate is not cut off.
    int TimeLimitSec = 60;
    std::int64_t MinRate = 4096;
    // A bound over several transfers (a whole check): TickCount() after
    // which every transfer ends as too slow; 0: none.
    std::int64_t DeadlineTick = 0;
    TransferFailure LastFailure = TransferFailure::None;
    long LastErrorCode = 0; // for LogInternetError
    QString LastErrorText;
    int BoxesShown = 0; // every box and question a transfer showed, counted up
};

// The process-wide record.
TransferState& Transfer();

// MsgStrs[index], empty when the list is shorter.
QString MsgStr(int index);
// Beeps and asks the cancel question; true for Yes.
bool ConfirmCancel();

// Closing the program: a running transfer or copy ends at once, as failed,
// without questions or messages; every later one fails at once.
void RequestTransferAbort();
bool TransferAbortRequested();
void ResetTransferAbortForTests();

// Fetches url (http, https, ftp or file) into localFile, with progress
// through ReportProgress. False on any failure; the failure is logged and,
// where the settings say so, shown. A call while a transfer runs fails at once.
bool InternetDownload(const QString& url, const QString& localFile);

struct CopyResult
{
    bool Ok = true;
    bool Cancelled = false; // the cancel question was answered Yes
    QString Error;          // what failed, with the system's reason
};
// Copies source to target in blocks with progress and the cancel question;
// the target gets the source's modification time. The same file as source
// and target is left alone.
CopyResult CopyFileWithProgress(const QString& source, const QString& target, bool warnOnCancel);

// The wizard's progress display for one file.
void ReportProgress(std::int64_t bytesDone, std::int64_t bytesTotal, std::int64_t startTick);

// Monotonic milliseconds; tests may substitute the clock (empty = the real one).
std::int64_t TickCount();
void SetTickSource(std::function<std::int64_t()> source);

// nu.log: appends the line and CR LF when logging is on, or always when
// `always` (what the user must be able to look up); failures are silent.
void WriteUpdateLog(const QString& line, bool always = false);
// "Error code: <code>" and the error text of the last failed transfer.
void LogInternetError();

// The update's private temp folder (the user's own, mode 0700, not a link),
// with a trailing '/'. Empty when no such folder can be had.
QString GetTempFolder();
struct TempFolderStatus
{
    QString Path;    // as GetTempFolder
    QString TakenBy; // the folder's name when another account owns it (or a link is there)
};
TempFolderStatus FindTempFolder();
// Creates every missing folder of path; true when it is a folder afterwards.
bool ForceFolders(const QString& path);
// Creates path for writing, replacing an existing file, never through a link
// at the last component. Returns the descriptor, or -1 with *error set.
int CreateTargetFile(const QString& path, QString* error);

// The stored form of passwords: each UTF-16 unit combined with 0x17 by
// exclusive or, up to the first zero unit.
QString UnscrambleText(const QString& text);

// True when a network interface other than loopback is up.
bool IsInternetConnected();
void SetConnectivityProbe(std::function<bool()> probe); // tests; empty = the real one

// The bypass list in the form the proxy settings keep it ("a;b c,*.d")
// as the comma-separated list the transfer library takes ("a,b,c,d").
QString ConvertProxyBypass(const QString& bypass);

} // namespace pgm::update
