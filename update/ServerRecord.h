#pragma once

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <string_view>

namespace pgm::update {

enum TnuTargetDir
{
    tdApp,
    tdProgramFiles,
    tdWindows,
    tdSystem,
    tdCommonAppData,
    tdCommonDesktop,
    tdCommonProgramFiles,
    tdTempDir,
};
enum TnuUpgradeMethod
{
    umSelfUpgrade,
    umUseExternalSetup,
    umRedirectToURL
};
enum TnuMiscFilesUpgradeBehavior
{
    mfuAlwaysDownload,
    mfuOnlyIfSizeDifferent
};

// The identifiers of the enumerations, by ordinal, as update information
// files spell them.
inline constexpr std::array<std::string_view, 8> kTargetDirNames{
    "tdApp",           "tdProgramFiles",       "tdWindows", "tdSystem", "tdCommonAppData",
    "tdCommonDesktop", "tdCommonProgramFiles", "tdTempDir"};
inline constexpr std::array<std::string_view, 3> kUpgradeMethodNames{
    "umSelfUpgrade", "umUseExternalSetup", "umRedirectToURL"};
inline constexpr std::array<std::string_view, 2> kMiscFilesNames{"mfuAlwaysDownload",
                                                                 "mfuOnlyIfSizeDifferent"};

// One file of an update, in download order.
struct TServerFile
{
    QString FileName;          // may hold "/" separators
    std::int64_t FileSize = 0; // 0: ask the server
    TnuTargetDir TargetDir = tdApp;
    QString SubDir;

    friend bool operator==(const TServerFile&, const TServerFile&) = default;
};

// What the update information file says about the offered version. Every
// check starts from an empty record and reads into it.
struct TnuServer
{
    QString Name;
    std::int64_t Tag = 0;
    QList<TServerFile> ServerFiles;
    QString Protocol;
    QString FilePath;
    std::int64_t Port = 0;
    bool Login = false;
    QString UserID;
    QString Password; // scrambled
    QString VersionDate;
    QString VersionNumber;
    QString UpgradeMsg;
    TnuUpgradeMethod UpgradeMethod = umSelfUpgrade;
    QString ExeFile;
    QString ExtractParams;
    std::uint32_t ExitCode = 0;
    bool CloseNetUpdate = false;
    TnuMiscFilesUpgradeBehavior MiscFilesUpgrade = mfuAlwaysDownload;
    QString SecurityCode;

    friend bool operator==(const TnuServer&, const TnuServer&) = default;
};

} // namespace pgm::update
