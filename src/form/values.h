#pragma once

namespace form {

// What the program is at this end; none until the user chooses (the start asks for it).
enum class Role { None, Operator, Station };
// Whether this end connects out or listens; none until the user chooses.
enum class NetRole { None, Client, Server };
// The line of the FS port that keys the station's radio.
enum class PttLine { Dtr, Rts };
// The voice client both ends start.
enum class AudioSource { Mumble, Sonobus };

// The stored choices are "0" and "1", in the order of each enum's chosen values.
inline Role roleOf(int choice)
{
    return choice == 0 ? Role::Operator : choice == 1 ? Role::Station : Role::None;
}
inline NetRole netRoleOf(int choice)
{
    return choice == 0 ? NetRole::Client : choice == 1 ? NetRole::Server : NetRole::None;
}
inline int choiceOf(Role role)
{
    return role == Role::Operator ? 0 : role == Role::Station ? 1 : -1;
}
inline int choiceOf(NetRole role)
{
    return role == NetRole::Client ? 0 : role == NetRole::Server ? 1 : -1;
}

} // namespace form
