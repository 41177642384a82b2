#include "console.h"

#include <algorithm>
#include <iterator>

namespace {

// Windows' virtual-key codes of the keys that do not answer the prompt.
constexpr unsigned KEYS_THAT_DO_NOT_ANSWER[] = {
    // Modifiers, held for a shortcut: Shift, Ctrl and Alt, also in their
    // left and right forms, and the two Windows keys.
    0x10, 0x11, 0x12, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x5B, 0x5C,
    // Caps Lock, Num Lock, Scroll Lock.
    0x14, 0x90, 0x91,
    // A Japanese keyboard's input-mode keys: カタカナ/ひらがな (VK_KANA),
    // the IME on and off keys of newer keyboards (VK_IME_ON, VK_IME_OFF),
    // 漢字 (VK_KANJI), 変換 and 無変換, 英数, カタカナ and ひらがな as the
    // Japanese layout reports them (0xF0 to 0xF2), 半角/全角 (0xF3, 0xF4),
    // Alt+カタカナ/ひらがな's romaji on and off (VK_DBE_ROMAN,
    // VK_DBE_NOROMAN), and an input method's own processing (VK_PROCESSKEY).
    0x15, 0x16, 0x1A, 0x19, 0x1C, 0x1D, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xE5};

} // namespace

bool should_wait_for_key(const console_facts& facts)
{
    // A pseudo-console's window is hidden and unowned until its terminal
    // says which window is its own and whether that shows. One that shows
    // the run has said so within the handshake time; no terminal ever says
    // it for a pseudo-console that nobody shows (conhost --headless).
    const bool window_can_be_seen =
        facts.window_visible || (facts.window_is_pseudo_console &&
                                 (!facts.terminal_handshake_passed || facts.window_has_owner));
    return facts.attached_processes == 1 && facts.has_window && !facts.started_hidden &&
           facts.input_is_own_console && facts.output_is_own_console && facts.session_can_be_seen &&
           facts.window_station_visible && window_can_be_seen;
}

bool key_answers_prompt(unsigned virtual_key)
{
    return std::find(std::begin(KEYS_THAT_DO_NOT_ANSWER), std::end(KEYS_THAT_DO_NOT_ANSWER),
                     virtual_key) == std::end(KEYS_THAT_DO_NOT_ANSWER);
}
