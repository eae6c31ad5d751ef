/*
 * Writes each log record to standard error as "level [logger] class.method: message", leaving out
 * the source when its class is empty and adding a second line for an attached exception.
 */
#include "ploven/common/utils/ConsoleLogHandler.h"

#include <cstdio>
#include <string>

namespace ploven::common::utils {

void ConsoleLogHandler::publish(const LogRecord& record) {
  std::string line(levelName(record.level));
  line += " [";
  line += record.loggerName;
  line += "] ";
  if (!record.sourceClass.empty()) {
    line += record.sourceClass;
    line += '.';
    line += record.sourceMethod;
    line += ": ";
  }
  line += record.formattedMessage();
  line += '\n';
  if (record.thrown) {
    line += "  caused by: ";
    line += exceptionMessage(record.thrown).value_or("exception without message");
    line += '\n';
  }
  // The text is complete before locking, so formatting does not hold up other threads and both
  // lines go out together.
  std::lock_guard<std::mutex> guard(m_lock);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace ploven::common::utils
