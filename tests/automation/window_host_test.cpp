// The automation service over the desktop window: its mode is the window's, a modal
// dialog makes every call wait its turn, and Quit closes the idle window.
#include "app/ui/window_automation_host.h"
#include "support/station_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace zorv::test {
namespace {

TEST(WindowAutomationHost, CallsFromInsideAModalDialogAreBusyAndQuitClosesTheIdleWindow) {
    StationFixture f(steppedSim(), false);
    TMainForm form(*f.station, &f.prompt);
    form.show();
    WindowAutomationHost host(form);
    AutomationController c(*f.station, host, "1");
    EXPECT_EQ(c.State(), 1);
    const std::string before = f.settings->locations.DatasetBase;

    // A client's calls served from the loop of a dialog the window shows.
    std::vector<AutomationReply> replies;
    QDialog dialog(&form);
    QTimer::singleShot(0, &dialog, [&] {
        replies.push_back(c.StartRawRecording(5));
        replies.push_back(c.SetStoredDataFilePrefix("other"));
        replies.push_back(c.RecordKeyPress("a"));
        replies.push_back(c.Quit());
        dialog.accept();
    });
    dialog.exec();
    ASSERT_EQ(replies.size(), 4u);
    for (const auto& r : replies) {
        EXPECT_EQ(r.kind, AutomationReply::Kind::Busy);
        EXPECT_EQ(r.message, "Program busy");
    }
    EXPECT_FALSE(f.control->Recording());
    EXPECT_EQ(f.settings->locations.DatasetBase, before);
    QApplication::processEvents();
    EXPECT_TRUE(form.isVisible());

    // Without the dialog the same calls are served.
    EXPECT_TRUE(c.SetStoredDataFilePrefix("other").ok());
    EXPECT_TRUE(c.Quit().ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }));
}

}  // namespace
}  // namespace zorv::test
