/*
 * Makes the freedesktop autostart entry this system's way to run at startup.
 */
#include "platform/system_run_at_startup.h"
#include "platform/xdg/xdg_run_at_startup.h"

std::unique_ptr<RunAtStartup> createSystemRunAtStartup()
{
    return std::make_unique<XdgRunAtStartup>();
}
