#pragma once
// The stimulator's windows for its commands: the description before a start, and the
// setup, pattern and protocol dialogs, owned by the window that asks. Main thread only.

#include "platform/prompt.h"
#include "settings/setup_context.h"
#include "stim/stim_front_end.h"

class QWidget;

namespace zorv {

class QtStimulatorFrontEnd final : public StimulatorFrontEnd {
public:
    QtStimulatorFrontEnd(SetupContext& ctx, Prompt& prompt, QWidget* owner) : ctx_(ctx), prompt_(prompt), owner_(owner) {}
    bool ConfirmDescription(const std::string& description) override;
    void RunSetupDialog() override;
    void RunPatternDialog() override;
    void RunProtocolDialog() override;

private:
    SetupContext& ctx_;
    Prompt& prompt_;
    QWidget* owner_;
};

}  // namespace zorv
