/*
 * Builds the Mumble settings window on AudioWindow. The base constructor gets the object name,
 * title, window model, audio control and exit handler. Server, port, user, password and channel
 * rows come first, then the location row with a Browse button, then the password note. finish then
 * receives the four start and stop handlers. Each field's lost focus reaches form.LostFocus with
 * that field's Field value.
 */
#include "gui/mumblewindow.h"

#include "audio/audiocontrol.h"
#include "audio/mumbleaddress.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {

using namespace form;

MumbleWindow::MumbleWindow(form::frmConfig_Audio &form, audio::AudioControl &control, QWidget *parent)
    : AudioWindow(QStringLiteral("frmConfig_Audio"), QStringLiteral("Mumble Audio Control"), form.window,
                  control, &audio::AudioControl::mumbleExit_Click, parent),
      m_form(form)
{
    auto *rows = new QFormLayout;
    // Fields stretch to the width the form layout gives them.
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    addField(rows, Field::Server, form.txtServer, QStringLiteral("Mumble Server"),
             QStringLiteral("Enter host name of Mumble server to connect to."));
    addField(rows, Field::Port, form.txtPort, QStringLiteral("Mumble Port"),
             QStringLiteral("Enter Mumble port. Default is 64738."));
    addField(rows, Field::User, form.txtUser, QStringLiteral("Mumble User"),
             QStringLiteral("Enter Mumble user name. Usually your callsign."));
    // Typed characters are hidden, and the note added below the rows is shown under the fields.
    addField(rows, Field::Password, form.txtPassword, QStringLiteral("Mumble Password"),
             QStringLiteral("Enter Mumble channel password."))
        ->setEchoMode(QLineEdit::Password);
    addField(rows, Field::Channel, form.txtChannel, QStringLiteral("Mumble Channel"),
             QStringLiteral(
                 "Enter Mumble channel name. If there are spaces in the channel name, use %20 instead of "
                 "a space."));
    // Browse is made before its row because addField places it beside the location edit.
    QPushButton *browse = addButton(QStringLiteral("cmdBrowse"), QStringLiteral("Browse"),
                                    &audio::AudioControl::mumbleBrowse_Click);
    addField(rows, Field::Location, form.txtLocation, QStringLiteral("Exe Location"),
             QStringLiteral("Enter the location of the mumble program."), browse);
    column()->addLayout(rows);
    auto *note = new QLabel(QLatin1String(audio::mumble::kPasswordVisible), this);
    note->setObjectName(QStringLiteral("lblPasswordNote"));
    note->setWordWrap(true);
    column()->addWidget(note);

    finish({&audio::AudioControl::mumbleStart_Click, &audio::AudioControl::mumbleStop_Click,
            &audio::AudioControl::mumbleRemoteStart_Click, &audio::AudioControl::mumbleRemoteStop_Click});
}

QLineEdit *MumbleWindow::addField(QFormLayout *rows, Field field, TextBox &box, const QString &label,
                                  const QString &toolTip, QWidget *beside)
{
    // Capturing field lets the base class's generic lost-focus callback tell the model which field
    // it was.
    return AudioWindow::addField(
        rows, box, label, toolTip, [this, field] { m_form.LostFocus(field); }, beside);
}

} // namespace gui
