/*
 * Translates Linux input key codes to Windows virtual-key codes through one lookup table built on
 * first use. A fixed list covers the named keys, and loops then fill in letters, digits and
 * function keys. Keys absent from the table translate to 0.
 */
#include "platform/keystate.h"

#include <linux/input-event-codes.h>

#include <unordered_map>

namespace platform {

namespace {

// Every key a keyboard commonly has gets its code, so a key pressed in the same scan as a
// shuttle key hides it or not just as it would on the home platform of these codes.
const std::unordered_map<int, int> &virtualKeys()
{
    // The lambda runs once, on the first call, and the language makes that first initialisation
    // happen only once even when several threads call at the same time; every later call returns
    // the same table.
    static const std::unordered_map<int, int> table = [] {
        // Two keys may share a code: KEY_KPENTER gives 13 like KEY_ENTER, so the key state sees
        // them as one key.
        std::unordered_map<int, int> t = {
            {KEY_ESC, 27},         {KEY_BACKSPACE, 8},    {KEY_TAB, 9},          {KEY_ENTER, 13},
            {KEY_SPACE, 32},       {KEY_CAPSLOCK, 20},    {KEY_PAUSE, 19},       {KEY_SYSRQ, 44},
            {KEY_NUMLOCK, 144},    {KEY_SCROLLLOCK, 145}, {KEY_HELP, 47},        {KEY_SLEEP, 95},

            {KEY_LEFTSHIFT, 160},  {KEY_RIGHTSHIFT, 161}, {KEY_LEFTCTRL, 162},   {KEY_RIGHTCTRL, 163},
            {KEY_LEFTALT, 164},    {KEY_RIGHTALT, 165},   {KEY_LEFTMETA, 91},    {KEY_RIGHTMETA, 92},
            {KEY_COMPOSE, 93},

            {KEY_SEMICOLON, 186},  {KEY_EQUAL, 187},      {KEY_COMMA, 188},      {KEY_MINUS, 189},
            {KEY_DOT, 190},        {KEY_SLASH, 191},      {KEY_GRAVE, 192},      {KEY_LEFTBRACE, 219},
            {KEY_BACKSLASH, 220},  {KEY_RIGHTBRACE, 221}, {KEY_APOSTROPHE, 222}, {KEY_102ND, 226},

            {KEY_PAGEUP, 33},      {KEY_PAGEDOWN, 34},    {KEY_END, 35},         {KEY_HOME, 36},
            {KEY_LEFT, 37},        {KEY_UP, 38},          {KEY_RIGHT, 39},       {KEY_DOWN, 40},
            {KEY_INSERT, 45},      {KEY_DELETE, 46},

            {KEY_KP0, 96},         {KEY_KP1, 97},         {KEY_KP2, 98},         {KEY_KP3, 99},
            {KEY_KP4, 100},        {KEY_KP5, 101},        {KEY_KP6, 102},        {KEY_KP7, 103},
            {KEY_KP8, 104},        {KEY_KP9, 105},        {KEY_KPASTERISK, 106}, {KEY_KPPLUS, 107},
            {KEY_KPCOMMA, 108},    {KEY_KPMINUS, 109},    {KEY_KPDOT, 110},      {KEY_KPSLASH, 111},
            {KEY_KPENTER, 13},

            {KEY_BACK, 166},       {KEY_FORWARD, 167},    {KEY_REFRESH, 168},    {KEY_STOP, 169},
            {KEY_SEARCH, 170},     {KEY_BOOKMARKS, 171},  {KEY_HOMEPAGE, 172},   {KEY_MUTE, 173},
            {KEY_VOLUMEDOWN, 174}, {KEY_VOLUMEUP, 175},   {KEY_NEXTSONG, 176},   {KEY_PREVIOUSSONG, 177},
            {KEY_STOPCD, 178},     {KEY_PLAYPAUSE, 179},  {KEY_MAIL, 180},
        };
        // The letter codes are not in alphabetical order: they follow the keyboard's rows.
        const int letters[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                 KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                 KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
        // Each letter takes its upper-case character code by position in the array: letters[16] is
        // KEY_Q, so it gets 'A' + 16, that is 81.
        for (int i = 0; i < 26; ++i)
            t[letters[i]] = 'A' + i;
        const int digits[10] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
        // KEY_0 gets '0', that is 48, and KEY_9 gets 57.
        for (int i = 0; i < 10; ++i)
            t[digits[i]] = '0' + i;
        const int functionKeys[12] = {KEY_F1, KEY_F2, KEY_F3, KEY_F4,  KEY_F5,  KEY_F6,
                                      KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12};
        // F1..F12 take 112..123: F12 is 112 + 11 = 123.
        for (int i = 0; i < 12; ++i)
            t[functionKeys[i]] = 112 + i;
        // F13 continues at 124, one past F12. Counting up from KEY_F13 depends on F13..F24 having
        // consecutive codes, whereas F1..F12 do not, which is why they need the array.
        for (int i = 0; i < 12; ++i)
            t[KEY_F13 + i] = 124 + i; // F13..F24 are consecutive codes
        return t;
    }();
    return table;
}

} // namespace

int virtualKeyOfLinuxKey(int linuxKeyCode)
{
    const auto &t = virtualKeys();
    const auto it = t.find(linuxKeyCode);
    // 0 means the key has no code. KeyStateTable ignores codes outside 1..255, so a 0 passed on is
    // dropped there.
    return it == t.end() ? 0 : it->second;
}

} // namespace platform
