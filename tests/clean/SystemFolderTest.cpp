// The root and folders above home, on the command line and in a stored list.
#include "tests/clean/CommandFixture.h"

#include <functional>

namespace {

using namespace pgm;
using test::TempTree;

// purgomat-clean with HOME inside `tree`, so that the tree's root and its
// "home" folder hold the home folder.
test::CommandResult RunWithHome(const TempTree& tree, const QStringList& args)
{
    // HOME points at home/user inside the tree, so the tree's "home" folder and the tree's root
    // both lie above the home folder the child sees.
    return test::RunClean(args, QStringLiteral("C"),
                          {QStringLiteral("HOME=") + QFile::decodeName(tree.Path("home/user"))});
}

TEST(SystemFolder, RefusedUnlessTheCommandLineAllowsIt)
{
    // One row per situation: the arguments, built only once the tree exists, the expected exit
    // status, a text stderr must contain, and whether the files under home are gone afterwards.
    struct Case
    {
        const char* what;
        // Takes the tree so that the stored-list cases can write settings naming folders inside it
        // before the run starts.
        std::function<QStringList(const TempTree&)> args;
        int status;
        const char* errorText;
        bool removed; // home/x.tmp
    };
    const auto home = [](const TempTree& t) {
        return QFile::decodeName(t.Path("home"));
    };
    const Case cases[] = {
        {"the root",
         [](const TempTree&) {
             return QStringList{QStringLiteral("--dry-run"), QStringLiteral("--folder=/"),
                                QStringLiteral("--filter=*.tmp")};
         },
         2, "refusing the root of the file system or a folder that holds the home folder", false},
        {"a folder above home",
         [&home](const TempTree& t) {
             return QStringList{QStringLiteral("--folder"), home(t), QStringLiteral("--filter"),
                                QStringLiteral("*.tmp")};
         },
         2, "(--allow-system-folder allows it): ", false},
        {"a folder above home, allowed",
         [&home](const TempTree& t) {
             return QStringList{QStringLiteral("--folder"), home(t), QStringLiteral("--filter"),
                                QStringLiteral("*.tmp"), QStringLiteral("--allow-system-folder")};
         },
         0, "", true},
        {"a stored folder above home is left out, the rest runs",
         [&home](const TempTree& t) {
             // Stores two entries: home, which lies above HOME and must be left out, and other,
             // which must still be cleaned. The empty command line that follows makes the run use
             // this stored list.
             test::StoreSettings(settings::DataFolderPath(),
                                 {QFile::encodeName(home(t)), t.Path("other")});
             return QStringList{};
         },
         0, "left out, the root of the file system or a folder that holds the home folder", false},
        {"the same in a dry run",
         [&home](const TempTree& t) {
             test::StoreSettings(settings::DataFolderPath(),
                                 {QFile::encodeName(home(t)), t.Path("other")});
             return QStringList{QStringLiteral("--dry-run")};
         },
         0, "left out, the root of the file system or a folder that holds the home folder", false},
        {"a stored folder above home, allowed",
         [&home](const TempTree& t) {
             test::StoreSettings(settings::DataFolderPath(),
                                 {QFile::encodeName(home(t)), t.Path("other")});
             return QStringList{QStringLiteral("--allow-system-folder")};
         },
         0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.File("home/x.tmp");
        tree.File("home/user/y.tmp");
        tree.File("other/z.tmp");
        const QStringList args = c.args(tree);
        const test::CommandResult result = RunWithHome(tree, args);
        EXPECT_EQ(result.status, c.status) << result.err.constData();
        EXPECT_TRUE(result.err.contains(c.errorText)) << result.err.constData();
        // contains("") passes on any output, so an empty errorText also demands that stderr be
        // empty.
        if (!*c.errorText) {
            EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();
        } else if (c.status == 0) {
            // A stored entry left out with exit status 0 must be reported exactly once.
            EXPECT_EQ(result.err.count(c.errorText), 1) << "said once";
        }
        // Both the file directly in home and the one in home/user follow the same flag: an allowed
        // run removes both, while a refusal or a left-out entry removes neither.
        EXPECT_EQ(!tree.Exists("home/x.tmp"), c.removed);
        EXPECT_EQ(!tree.Exists("home/user/y.tmp"), c.removed);
        // Only the stored-list case without options runs for real without allowing system folders.
        // There other/z.tmp must still go, although the home entry beside it was left out.
        if (c.status == 0 && args.isEmpty()) {
            EXPECT_FALSE(tree.Exists("other/z.tmp")) << "the other entries still run";
        }
    }
}

} // namespace
