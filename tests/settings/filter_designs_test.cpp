// The default designs reach the filter designer whenever the settings make them.
#include "settings/filter_designs.h"

#include <gtest/gtest.h>

#include "settings/setup_fixture.h"

namespace zorv::test {
namespace {

TEST(FilterDesigns, DefaultsAreDesignedAtTheUnitRateAndFollowTheSetup) {
    SetupFixture f;  // ResetSystemSetup has run
    const auto& d = f.session->designs;
    ASSERT_TRUE(d.designed(DefaultDesign::Highpass));
    ASSERT_TRUE(d.designed(DefaultDesign::Lowpass));
    // Default highpass: Butterworth bandpass 300..7000 Hz, order 3 (six poles) at 48 kHz.
    EXPECT_EQ(d.request(DefaultDesign::Highpass).sampleRate, 48000.0);
    EXPECT_EQ(d.design(DefaultDesign::Highpass).poles.size(), 6u);
    EXPECT_NEAR(magnitudeAt(d.design(DefaultDesign::Highpass), std::sqrt(300.0 * 7000.0), 48000), 1.0, 1e-6);
    EXPECT_EQ(d.design(DefaultDesign::Lowpass).poles.size(), 6u);

    f.load("default_filtresp_hp 1\r\ndefault_filtfreq1_hp 600\r\n");
    EXPECT_EQ(d.request(DefaultDesign::Highpass).response, 1);
    EXPECT_EQ(d.design(DefaultDesign::Highpass).poles.size(), 6u);
    EXPECT_NEAR(magnitudeAt(d.design(DefaultDesign::Highpass), 600, 48000), std::sqrt(0.5), 1e-6);

    // The conversion designs the same default at its own rate.
    const auto rq = DefaultFilterRequest(f.s(), DefaultDesign::Highpass, 24000);
    EXPECT_EQ(rq.sampleRate, 24000);
    EXPECT_EQ(rq.order, 6);
    EXPECT_EQ(rq.freq1, 600);
}

}  // namespace
}  // namespace zorv::test
