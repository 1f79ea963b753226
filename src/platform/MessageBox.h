#pragma once
// Message boxes for errors the user must see. On a desktop (DISPLAY or
// WAYLAND_DISPLAY set) with zenity or kdialog on PATH the message appears in
// a dialog run as a detached process; otherwise it goes to standard error.
// showMessageBox returns at once: it never waits for the user.
//
// Threads: any thread but the audio thread (it starts a process).

enum class MessageIcon { None, Error };

void showMessageBox(const char* text, const char* caption, MessageIcon icon = MessageIcon::None);

// Replaces the presentation (tests record the messages); null restores it.
using MessageBoxHook = void (*)(const char* text, const char* caption, MessageIcon icon);
void setMessageBoxHook(MessageBoxHook hook);
