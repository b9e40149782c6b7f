/*
 * Sets up the update component for the program's hidden window and retunes it before each check.
 * The constructor creates a TNetUpdater that this object owns and gives it the stored defaults: a
 * check at start, HTTP, and the information file under the server's downloads path. It then loads
 * the translation from that same server path, links the language store to the dispatcher and hands
 * the translated message texts to the updater. PrepareOnlineUpdate and RunOnlineUpdate later
 * change fields of that same updater: the first sets version, location, file and language for a
 * check on request, and the second checks at once or arms the start schedule again. Both keep the
 * busy cursor on until they return.
 */
#include "update/OnlineUpdate.h"

#include "l10n/ProgramTranslation.h"
#include "update/Versions.h"

#include <QFile>
#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

namespace pgm::update {

namespace {

// The order counts: PrepareOnlineUpdate maps language 1 to the first name, so language 3 picks
// "SPAIN".
const QStringList LanguageNames = {QStringLiteral("GERMAN"), QStringLiteral("ENGLISH"),
                                   QStringLiteral("SPAIN"), QStringLiteral("ITALIAN"),
                                   QStringLiteral("FRANCE")};

} // namespace

TOnlineUpdate::TOnlineUpdate(UpdateHost& host, const QString& updateServer,
                             const QString& publicKey, const QString& programFolder,
                             QObject* parent)
    : QObject(parent), LangDispatcher1(LanguageNames), LangStore1(QStringLiteral("TOnlineUpdate")),
      host_(host)
{
    setObjectName(QStringLiteral("OnlineUpdate"));
    // Made with this object as its Qt parent, so it is deleted with the window.
    NetUpdater1 = new TNetUpdater(host, publicKey, programFolder, this);
    NetUpdater1->setObjectName(QStringLiteral("NetUpdater1"));

    // The values stored with the window; the rest keep the component's.
    NetUpdater1->SetAutoCheckDelay(2000);
    NetUpdater1->CacheOptions = {coAlwaysReload, coPragmaNoCache};
    NetUpdater1->CheckDay = Sunday;
    NetUpdater1->SetCheckTime(QStringLiteral("02:00:00"));
    NetUpdater1->CreateBackup = false;
    NetUpdater1->HideFileLocation = false;
    NetUpdater1->InternetOptions = {ioKeepConnection};
    NetUpdater1->LaunchParams.clear();
    NetUpdater1->ProxyBypass = QStringLiteral("127.0.0.1,");
    NetUpdater1->ProxyPort = 8080;
    NetUpdater1->RunMode = rmNormal;
    NetUpdater1->Schedule = schStart;
    NetUpdater1->ShowMessages = {mAskUpgrade, mPromptCancel, mNoUpdateAvailable, mPasswordRequest};
    NetUpdater1->ThreadPriority = tpNormal;
    NetUpdater1->FTPPassive = true;
    NetUpdater1->Login = false;
    NetUpdater1->SetURLProtocol(pHTTP);
    NetUpdater1->URLFile = QStringLiteral("update_01.inf");
    NetUpdater1->SetURLPath(StoredURLPath(updateServer));
    NetUpdater1->VersionControl = byVersion;
    NetUpdater1->SetVersionDate(QStringLiteral("2008-08-25 13:59:04"));
    NetUpdater1->VersionNumber = QStringLiteral("1.00.00");

    LangStore1.SetLangDelim(QChar(1));
    // The translation comes from the same server folder that SetURLPath is given below.
    l10n::LoadProgramTranslation(LangStore1, StoredURLPath(updateServer));
    LangStore1.SetOwnerForm(this);
    LangDispatcher1.Link(LangStore1);
    // The check at start speaks the program's language, as a check on
    // request does.
    NetUpdater1->SetMsgStrs(TranslatedMsgStrs());
}

TOnlineUpdate::~TOnlineUpdate()
{
    // Undoes the Link made in the constructor, while both members still exist.
    LangDispatcher1.Unlink(LangStore1);
}

QString TOnlineUpdate::LogFolderFor(const QString& programFolder, const QString& dataFolder)
{
    struct stat info
    {};
    // The folder must exist as a directory (stat follows a link to it) and be owned by the
    // effective user; an empty or foreign folder yields the data folder.
    if (!programFolder.isEmpty() &&
        ::stat(QFile::encodeName(programFolder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::geteuid())
        return programFolder;
    return dataFolder;
}

QString TOnlineUpdate::StoredURLPath(const QString& updateServer)
{
    // A server "srv" gives "srv/downloads/inf/", with the trailing slash the URL file name is
    // added to.
    return updateServer + QStringLiteral("/downloads/inf/");
}

void TOnlineUpdate::PrepareOnlineUpdate(const QString& version, QString location,
                                        const QString& fileName, int language)
{
    location.remove(QStringLiteral("http://"), Qt::CaseInsensitive);
    // Language 1 to 5 picks index 0 to 4. This happens before SetMsgStrs below, so the texts come
    // in the new language.
    if (language >= 1 && language <= LanguageNames.size())
        LangDispatcher1.SetLanguage(LanguageNames[language - 1]);
    host_.SetBusyCursor(true);
    // The guard turns the busy cursor off on every way out of this method.
    const auto restore = qScopeGuard([this] { host_.SetBusyCursor(false); });

    NetUpdater1->Schedule = schNone;
    NetUpdater1->VersionNumber = CleanVersionText(version);
    NetUpdater1->SetURLPath(location);
    NetUpdater1->URLFile = fileName;
    NetUpdater1->ThreadPriority = tpLow;
    NetUpdater1->LogFile = false;
    NetUpdater1->LaunchApp = false;
    NetUpdater1->ShowMessages = {mAskUpgrade, mPromptCancel, mConnLost, mHostUnreachable, mNoFile};
    NetUpdater1->SetMsgStrs(TranslatedMsgStrs());
}

QStringList TOnlineUpdate::TranslatedMsgStrs() const
{
    QStringList texts;
    // Ids 3 to 37 inclusive give the 35 texts. Each has a blank appended.
    for (int id = 3; id <= 37; ++id)
        texts.append(LangStore1.LookupString(QStringLiteral("IDS_%1").arg(id)) + u' ');
    return texts;
}

void TOnlineUpdate::RunOnlineUpdate(bool now)
{
    host_.SetBusyCursor(true);
    const auto restore = qScopeGuard([this] { host_.SetBusyCursor(false); });
    const TnuShowMessagesSet usual{mAskUpgrade, mPromptCancel, mConnLost, mHostUnreachable,
                                   mNoFile};
    if (now) {
        NetUpdater1->Schedule = schNone;
        TnuShowMessagesSet withNoUpdate = usual;
        // The no-update message is in the set only for the call to CheckNow. The usual set is put
        // back right after it.
        withNoUpdate.Include(mNoUpdateAvailable);
        NetUpdater1->ShowMessages = withNoUpdate;
        NetUpdater1->CheckNow();
        NetUpdater1->ShowMessages = usual;
    } else {
        // Arms the start schedule again with the usual messages, which do not include the
        // no-update one.
        NetUpdater1->Schedule = schStart;
        NetUpdater1->ShowMessages = usual;
    }
}

} // namespace pgm::update
