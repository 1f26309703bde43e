/*
 * Builds the channel, wires its three requests to the program's slots and starts listening. A
 * failure to listen is only logged: the channel is returned all the same, so the caller gets a
 * non-null pointer.
 */
#include "gui/program_channel.h"

#include "app/instance_channel.h"
#include "gui/program.h"

std::unique_ptr<InstanceChannel> openProgramChannel(Program &program)
{
    // The lambda keeps a reference to program, so the channel must be gone before program is.
    auto channel = std::make_unique<InstanceChannel>(
        InstanceChannel::nameFor(program.paths().lockFolder), program.log(),
        [&program] { return program.trayIcon().isShown(); });
    QObject::connect(channel.get(), &InstanceChannel::preferencesRequested, &program,
                     &Program::openPreferences);
    QObject::connect(channel.get(), &InstanceChannel::reloadRequested, &program,
                     &Program::reloadFromMenu);
    QObject::connect(channel.get(), &InstanceChannel::quitRequested, &program,
                     &Program::closeFromMenu);
    if (const Outcome<void> listening = channel->listen(); !listening)
        program.log().writeLog(QStringLiteral("later starts cannot reach this one: ")
                               + listening.reason());
    return channel;
}
