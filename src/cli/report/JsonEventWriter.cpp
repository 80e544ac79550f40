/*
 * Puts the wall clock's time and the event's name ahead of the caller's fields, then writes the
 * line and flushes it.
 */
#include "cli/report/JsonEventWriter.h"

#include "record/TimeText.h"

namespace qxr::cli {

JsonEventWriter::JsonEventWriter(std::ostream& out, WallClock wallClock)
    : m_out(out), m_wallClock(std::move(wallClock)) {}

void JsonEventWriter::Write(std::string_view event, const JsonLine& fields) {
    JsonLine line;
    line.Text("time", IsoTimeText(m_wallClock())).Text("event", event).Append(fields);
    m_out << line.Str() << '\n' << std::flush;
}

}  // namespace qxr::cli
