/*
 * Tests the app delegate against an in-memory notification centre. Each test starts from a fixture
 * that captures logs, makes the centre current, and runs both launch steps. The tests then check
 * what the delegate set on the centre, the options it gives for presenting, and its log records.
 * Answers to notifications become records in the fixture's temporary container, and
 * readAndRemoveNotification and listNotifications read them back from there.
 */
#include <gtest/gtest.h>

#include "app/AppDelegate.hpp"
#include "platform/notifications/InMemoryNotificationCenter.hpp"
#include "shared/NotificationRecords.hpp"
#include "tests/unit/support/Fixtures.hpp"
#include "tests/unit/support/TemporaryContainer.hpp"

namespace quillorchard {
namespace {

class AppDelegateTest : public testing::LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        // Set before launching, so that launching finds this centre and can make the delegate its
        // delegate, as the first test checks.
        UserNotificationCenter::setCurrent(center);
        ASSERT_TRUE(delegate->applicationWillFinishLaunching());
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    }
    void TearDown() override {
        // Cleared so that no later test meets this fixture's centre as the current one.
        UserNotificationCenter::setCurrent(nullptr);
        LogCapture::TearDown();
    }

    // Declared first, so the temporary container exists before the centre and the delegate are
    // made and outlives both.
    testing::TemporaryContainer container;
    std::shared_ptr<InMemoryNotificationCenter> center = std::make_shared<InMemoryNotificationCenter>();
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
};

TEST_F(AppDelegateTest, LaunchingMakesItTheCentresDelegateAndAnswersTheDefaultConfiguration) {
    EXPECT_TRUE(center->hasDelegate());
    const ui::SceneConfiguration configuration =
        delegate->configurationForConnectingSceneSession({std::string(ui::windowApplicationSessionRole)});
    EXPECT_EQ(configuration.name, "Default Configuration");
    EXPECT_EQ(configuration.sessionRole, ui::windowApplicationSessionRole);
}

TEST_F(AppDelegateTest, NotificationsArePresentedWithSoundInTheList) {
    EXPECT_EQ(center->presentationOptions("n1"), PresentationOptions::sound | PresentationOptions::list);
    // Pins the raw bits of the combined flags, so renumbering either flag breaks this test as well
    // as the one above.
    EXPECT_EQ(std::uint32_t(center->presentationOptions("n1")), 10u);
    const auto logged = recordsWithFormat("willPresent notification %s");
    // The two presentationOptions calls above each log once, so there are two records.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].level, LogLevel::debug);
    EXPECT_EQ(logged[0].category, "Quillorchard/AppDelegate");
    EXPECT_EQ(logged[0].arguments, std::vector<std::string>{"n1"});
}

TEST_F(AppDelegateTest, EveryAnswerBecomesTheRecordOfItsId) {
    center->respond("tap", std::string(NotificationDefaultActionIdentifier));
    center->respond("button", "Delete");
    // Same id as the answer before it, so this later answer replaces that one's record.
    center->respond("button", "OK");
    const auto tapped = readAndRemoveNotification("tap");
    ASSERT_TRUE(tapped);
    EXPECT_EQ((*tapped)["actionIdentifier"], NotificationDefaultActionIdentifier);
    EXPECT_TRUE((*tapped)["time"].is_number_float());
    // The later answer replaced the earlier one.
    const auto answered = readAndRemoveNotification("button");
    ASSERT_TRUE(answered);
    EXPECT_EQ((*answered)["actionIdentifier"], "OK");
    // Removing both ids leaves nothing, so the replaced answer left no record of its own.
    EXPECT_TRUE(listNotifications().empty());
    const auto logged = recordsWithFormat("User clicked on notification %s with action %s");
    // Every answer logs, the replaced one included, in the order the answers came; the second
    // record is the Delete answer.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[1].level, LogLevel::debug);
    EXPECT_EQ(logged[1].arguments, (std::vector<std::string>{"button", "Delete"}));
}

}  // namespace
}  // namespace quillorchard
