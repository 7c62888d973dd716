/*
 * Builds the SonoBus control window on the shared AudioWindow frame, with exits routed to
 * AudioControl::sonobusExit_Click. It has one form row for the program location, tied to the
 * model's txtLocation and its lost-focus handler, with a Browse button beside it. finish then adds
 * the start, stop, remote start and remote stop buttons, each bound to its AudioControl handler.
 */
#include "gui/sonobuswindow.h"

#include "audio/audiocontrol.h"
#include "form/audiowindows.h"

#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {

using namespace form;

SonobusWindow::SonobusWindow(form::frmConfig_Sonobus &form, audio::AudioControl &control, QWidget *parent)
    : AudioWindow(QStringLiteral("frmConfig_Sonobus"), QStringLiteral("Sonobus Audio Control"), form.window,
                  control, &audio::AudioControl::sonobusExit_Click, parent)
{
    auto *rows = new QFormLayout;
    // Fields with a non-fixed size policy widen with the window, so a long path gets the room
    // there is.
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The button is made before the row so that addField can place it beside the location field.
    QPushButton *browse = addButton(QStringLiteral("cmdBrowse"), QStringLiteral("Browse"),
                                    &audio::AudioControl::sonobusBrowse_Click);
    addField(
        rows, form.txtLocation, QStringLiteral("Exe Location"),
        QStringLiteral("Enter the location of the sonobus program."),
        [&form] { form.txtLocation_LostFocus(); }, browse);
    column()->addLayout(rows);

    finish({&audio::AudioControl::sonobusStart_Click, &audio::AudioControl::sonobusStop_Click,
            &audio::AudioControl::sonobusRemoteStart_Click, &audio::AudioControl::sonobusRemoteStop_Click});
}

} // namespace gui
