#pragma once

#include <memory>

class InstanceChannel;
class Program;

// Opens the channel on which later starts reach program (see InstanceChannel), once the
// single-instance lock is held and the log's path is known. Its requests take the tray menu's
// own ways, so that they do and log what the menu's items do. A channel that cannot be opened
// is logged; the program runs on, reachable through its tray icon alone.
std::unique_ptr<InstanceChannel> openProgramChannel(Program &program);
