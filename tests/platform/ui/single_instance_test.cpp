// Two starts of the same program: the second one hands over to the first.
#include "platform/ui/single_instance.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace zorv {
namespace {

TEST(SingleInstance, ASecondStartRaisesTheFirstAndGivesWay) {
    const QString key = "single-instance-test-" + QString::number(QCoreApplication::applicationPid());
    SingleInstance first(key);
    ASSERT_TRUE(first.claim());
    QSignalSpy raised(&first, &SingleInstance::activateRequested);
    {
        SingleInstance second(key);
        EXPECT_FALSE(second.claim());
    }
    EXPECT_TRUE(raised.count() == 1 || raised.wait(2000));
    SingleInstance other("another-program-" + key);
    EXPECT_TRUE(other.claim());
}

}  // namespace
}  // namespace zorv
