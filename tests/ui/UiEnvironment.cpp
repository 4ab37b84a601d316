// The framework for the tests of this process. See UiEnvironment.h.
#include "tests/ui/UiEnvironment.h"

#include "platform/ui/WindowApi.h"

#include <gtest/gtest.h>

namespace uitest {
namespace {

class UiEnvironment : public testing::Environment {
public:
    void SetUp() override {
        static char name[] = "corvex-ui-test";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(StartFramework(1, argv));
    }
    void TearDown() override { StopFramework(); }
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new UiEnvironment);

} // namespace

CWinApp& App() {
    static CWinApp app("Corvex Test");
    return app;
}

std::shared_ptr<void> PostFallback(std::function<void()> fn) {
    auto guard = std::make_shared<int>(0);
    std::weak_ptr<int> weak = guard;
    PostTask([weak, fn] {
        if (weak.lock())
            fn();
    });
    return guard;
}

// The object must exist before the framework starts.
[[maybe_unused]] static CWinApp& created = App();

} // namespace uitest
