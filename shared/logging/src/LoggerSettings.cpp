/*
 * Folds a list of key/value entries into a LoggerSettings, setting only the fields whose keys
 * appear. Entries are applied in list order, so a later entry for the same key overwrites an
 * earlier one. Each value is read as the type its key expects.
 */
#include <kestrun/logging/LoggerSettings.h>

namespace kestrun::logging {

LoggerSettings make_logger_settings(const LoggerSettingList& list) {
    LoggerSettings settings;
    for (const LoggerSettingEntry& entry : list) {
        const LoggerSettingValue& value = entry.value;
        switch (entry.key) {
        case LoggerSetting::File:
            settings.File = estd::get<std::string>(value);
            break;
        case LoggerSetting::ToStdout:
            settings.ToStdout = estd::get<bool>(value);
            break;
        case LoggerSetting::ToStderr:
            settings.ToStderr = estd::get<bool>(value);
            break;
        case LoggerSetting::ToSyslog:
            settings.ToSyslog = estd::get<bool>(value);
            break;
        case LoggerSetting::Level:
            // The stored integer is cast straight to LogLevel, taking whatever enumerator has that
            // value.
            settings.Level = static_cast<LogLevel>(estd::get<std::int32_t>(value));
            break;
        case LoggerSetting::Truncate:
            settings.Truncate = estd::get<bool>(value);
            break;
        case LoggerSetting::MaxFileSize:
            settings.MaxFileSize = estd::get<std::uint64_t>(value);
            break;
        case LoggerSetting::Pattern:
            settings.Pattern = estd::get<std::string>(value);
            break;
        case LoggerSetting::UseDefaultFile:
            settings.UseDefaultFile = estd::get<bool>(value);
            break;
        case LoggerSetting::Stream:
            // Only the pointer is kept; the stream itself stays with whoever supplied it.
            settings.Stream = estd::get<std::ostream*>(value);
            break;
        case LoggerSetting::Lines:
            // Copying the shared_ptr makes the settings share ownership of the line sink with the
            // list.
            settings.Lines = estd::get<std::shared_ptr<ILogLines>>(value);
            break;
        }
    }
    return settings;
}

} // namespace kestrun::logging
