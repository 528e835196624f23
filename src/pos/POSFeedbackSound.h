#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QSoundEffect;

// The counter's short sounds: the scanner beep when a line enters the cart
// ("beep"), "Basso" when the cart refuses a line for stock, "Glass" after a
// completed sale. Main thread.
namespace POSFeedbackSound {

// The synthesised beep as a complete RIFF/WAVE file (82 ms, 16-bit mono,
// 44.1 kHz). Pure.
QByteArray makeScannerBeep();

// The beep as a sound effect, built on first use from the WAV file written
// once to this user's private cache folder; null when it cannot be had.
QSoundEffect* scannerBeep();

// Plays the beep from its start (a quick second line restarts it rather
// than overlapping), or the system beep when there is none.
void playScannerBeep();

// Plays a named sound ("Basso", "Glass"; the names of the shipped sounds in
// any letter case), restarting it; the system beep for any other name.
void play(const QString& name);

// Tests and diagnostics: when set, every sound is reported here by name
// ("beep", "Basso", "Glass") instead of being played.
void setSink(std::function<void(const QString& name)> sink);

} // namespace POSFeedbackSound
