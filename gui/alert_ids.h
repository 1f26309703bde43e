#pragma once

// The object names of the alert window's controls: the designer names the program is known by,
// kept as they stand, and the same kind of names for the controls added since.
namespace AlertIds {
inline constexpr char titleLabel[] = "Label1";
inline constexpr char summaryFrame[] = "Frame1";
inline constexpr char summaryLabel[] = "Label2";
// Under the notice, inside Frame1: when the event is.
inline constexpr char eventTimeLabel[] = "Label3";
// Holds Label2 once the notice is too long for the tallest window.
inline constexpr char summaryScroll[] = "Scroll1";
inline constexpr char closeButton[] = "Command1";
inline constexpr char snoozeButton[] = "Command2";
inline constexpr char snoozeChoice[] = "Combo1";
} // namespace AlertIds
