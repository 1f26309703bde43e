"""The alarms' moments, and times as the program writes them."""

import datetime


def alarm_moment(lead, tick_origin, after=None):
    """A whole second at least `lead` seconds from now (or from `after`, a local datetime),
    well inside its minute and at least 10 s away from the minute checks that tick every 60 s
    from `tick_origin` (a time stamp): only an alarm aimed at its own second opens on time
    there."""
    moment = ((after or datetime.datetime.now()) + datetime.timedelta(seconds=lead)).replace(
        microsecond=0) + datetime.timedelta(seconds=1)
    while True:
        phase = (moment.timestamp() - tick_origin) % 60
        if 5 <= moment.second <= 55 and 10 <= phase <= 50:
            return moment
        moment += datetime.timedelta(seconds=1)


def short_time(moment):
    """A local moment as the program's locale writes its time: 24 hours, no seconds."""
    return moment.strftime("%H:%M")


def tip_when(moment, today):
    """When the tray tip says an alarm comes: the time today, with the day this week."""
    days = (moment.date() - today).days
    if days == 0:
        return short_time(moment)
    if 0 < days < 7:
        return moment.strftime("%a ") + short_time(moment)
    return moment.strftime("%d/%m/%Y ") + short_time(moment)


def stamp(moment):
    return moment.strftime("%Y%m%d%H%M%S")
