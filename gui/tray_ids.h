#pragma once

// The object names of the tray menu's items: the designer names the program is known by, kept
// as they stand (the separator's misspelling included).
namespace TrayIds {
inline constexpr char closeItem[] = "mnuClose";
inline constexpr char separator[] = "seperator";
inline constexpr char reloadItem[] = "mnuReload";
inline constexpr char preferencesItem[] = "mnuOptions";
} // namespace TrayIds
