// The framework for the tests of this process. See UiEnvironment.h.
#include "tests/ui/UiEnvironment.h"

#include <gtest/gtest.h>

namespace uitest {
namespace {

class UiEnvironment : public testing::Environment {
public:
    void SetUp() override {
        static char name[] = "corvex-ui-test";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(AfxWinInit(1, argv));
    }
    void TearDown() override { AfxWinTerm(); }
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new UiEnvironment);

} // namespace

CWinApp& App() {
    static CWinApp app("Corvex Test");
    return app;
}

// The object must exist before the framework starts.
[[maybe_unused]] static CWinApp& created = App();

} // namespace uitest
