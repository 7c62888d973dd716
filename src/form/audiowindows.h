#pragma once

#include "form/controls.h"

#include <QString>

namespace form {
class frmQuenlar;
}

namespace form {

// The SonoBus window's values: where the program lives.
class frmConfig_Sonobus {
public:
    explicit frmConfig_Sonobus(form::frmQuenlar &main);

    form::WindowModel window;
    form::TextBox txtLocation;
    QString slocation;

    void Form_Load();
    void txtLocation_LostFocus();

private:
    form::frmQuenlar &m_main;
};

// The Mumble window's values: server, port, user, password, channel and program location.
class frmConfig_Audio {
public:
    explicit frmConfig_Audio(form::frmQuenlar &main);

    enum Field { Server, Port, User, Password, Channel, Location };

    form::WindowModel window;
    form::TextBox txtServer, txtPort, txtUser, txtPassword, txtChannel, txtLocation;
    QString mserver, mport, muser, mpassword, mchannel, mlocation, mpw;

    void Form_Load();
    void Form_Unload();
    // A field that loses the focus: its text becomes the value and is stored at once.
    void LostFocus(Field field);

private:
    void store(Field field);

    form::frmQuenlar &m_main;
};

// The two audio windows, each one object for the life of the process, loaded on first use.
class AudioWindows {
public:
    explicit AudioWindows(form::frmQuenlar &main);

    static const char *const kMumbleLocation;
    static const char *const kSonobusLocation;
    static const char *const kMumbleServer;

    // The first access loads the window (its load handler runs) without showing it.
    frmConfig_Audio &mumble();
    frmConfig_Sonobus &sonobus();
    bool mumbleLoaded() const { return m_mumbleLoaded; }
    bool sonobusLoaded() const { return m_sonobusLoaded; }
    // Unloading hides the window and runs its unload handling; the next use loads it again.
    void unloadMumble();
    void unloadSonobus();

    // The window objects without loading them (each window's load fills a field of the other).
    frmConfig_Audio &mumbleObject() { return m_mumble; }
    frmConfig_Sonobus &sonobusObject() { return m_sonobus; }

private:
    frmConfig_Audio m_mumble;
    frmConfig_Sonobus m_sonobus;
    bool m_mumbleLoaded = false;
    bool m_sonobusLoaded = false;
};

} // namespace form
