// The update keeps its files in a temp folder named after the user, not the
// process; test processes running side by side must not share it. Each gets
// the temp folder of its own scratch folder.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class PrivateTemp : public testing::Environment
{
public:
    void SetUp() override
    {
        if (const char* base = std::getenv("PURGOMAT_TEST_BASE"))
            setenv("TMPDIR", base, 1);
    }
};

const testing::Environment* const privateTemp = testing::AddGlobalTestEnvironment(new PrivateTemp);

} // namespace
