/*
 * Opens each stimulator window modally on the owner window, with a new dialog for each call. The
 * setup, pattern and protocol dialogs all work on the same setup context.
 */
#include "stim/ui/stim_front_end.h"

#include "stim/ui/stim_description_dialog.h"
#include "stim/ui/stim_pattern_dialog.h"
#include "stim/ui/stim_protocol_dialog.h"
#include "stim/ui/stim_setup_dialog.h"

namespace zorv {

bool QtStimulatorFrontEnd::ConfirmDescription(const std::string& description) {
    TStimPattDescripDialog dlg(owner_);
    return dlg.Confirm(description);
}

void QtStimulatorFrontEnd::RunSetupDialog() {
    TStimsetup dlg(ctx_, owner_);
    dlg.exec();
}

void QtStimulatorFrontEnd::RunPatternDialog() {
    // This front end is passed as the pattern dialog's confirmer, so its description check comes
    // back to ConfirmDescription above.
    TStimPatternDialog dlg(ctx_, prompt_, *this, owner_);
    dlg.exec();
}

void QtStimulatorFrontEnd::RunProtocolDialog() {
    TStimProtocolDialog dlg(ctx_, prompt_, owner_);
    dlg.exec();
}

}  // namespace zorv
