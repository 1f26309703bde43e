#pragma once

// The object names of the alert window's controls: the designer names the program is known by,
// kept as they stand.
namespace AlertIds {
inline constexpr char titleLabel[] = "Label1";
inline constexpr char summaryFrame[] = "Frame1";
inline constexpr char summaryLabel[] = "Label2";
} // namespace AlertIds
