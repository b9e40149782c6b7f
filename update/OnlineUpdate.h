#pragma once

#include "l10n/LangStore.h"
#include "update/NetUpdater.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace pgm::update {

// The hidden window that owns the update component and its translations,
// created at start-up; its construction arms the at-start check.
class TOnlineUpdate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString HelpFile MEMBER HelpFile)

public:
    // updateServer: the host of the maker's download server; publicKey: the
    // maker's key as base64; programFolder: where nu.log is kept.
    TOnlineUpdate(UpdateHost& host, const QString& updateServer, const QString& publicKey,
                  const QString& programFolder, QObject* parent = nullptr);
    ~TOnlineUpdate() override;

    // Where nu.log goes: the program folder when it belongs to the running
    // user, else the data folder, so that an installed program never writes
    // below a system folder.
    static QString LogFolderFor(const QString& programFolder, const QString& dataFolder);
    // The folder of the update information on the maker's server, as stored.
    static QString StoredURLPath(const QString& updateServer);
    // The 35 message texts in the active language, each with a blank
    // appended: what every check shows.
    QStringList TranslatedMsgStrs() const;

    // Configures a check on request: version, location of the information,
    // its file name, and a language (1-5; anything else keeps the current).
    void PrepareOnlineUpdate(const QString& version, QString location, const QString& fileName,
                             int language);
    // now: check at once, as asked by the user; otherwise arm the at-start
    // schedule again.
    void RunOnlineUpdate(bool now);

    TNetUpdater* NetUpdater1 = nullptr;
    l10n::TLangDispatcher LangDispatcher1;
    l10n::TLangStore LangStore1;
    QString HelpFile;

private:
    UpdateHost& host_;
};

} // namespace pgm::update
