#include <diagnostics/ProgramOptions.h>

#include <diagnostics/TraceOutput.h>

#include <core/Fatal.h>

#include <boost/program_options/errors.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/positional_options.hpp>

#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace po = boost::program_options;

namespace {

// Reads the protected parts of an error the way the library's own text does; a derived class may
// name them through member pointers of its own.
class TErrorTemplate : public po::error_with_option_name {
public:
    static std::string Text(const po::error_with_option_name& error) {
        std::map<std::string, std::string> values = error.*(&TErrorTemplate::m_substitutions);
        const int style = error.*(&TErrorTemplate::m_option_style);
        values["canonical_option"] = error.get_option_name();
        values["prefix"] = Prefix(style);
        std::string pattern = error.m_error_template;
        if (const auto* ambiguous = dynamic_cast<const po::ambiguous_option*>(&error)) {
            pattern = WithAlternatives(pattern, *ambiguous, style);
        }
        for (const auto& [name, replacement] : error.*(&TErrorTemplate::m_substitution_defaults)) {
            if (values[name].empty()) {
                pattern = ReplaceAll(pattern, replacement.first, replacement.second);
            }
        }
        return Fill(pattern, values);
    }

private:
    static std::string Prefix(int style) {
        namespace cls = po::command_line_style;
        if (style == cls::allow_long) {
            return "--";
        }
        if (style == cls::allow_dash_for_short || style == cls::allow_long_disguise) {
            return "-";
        }
        if (style == cls::allow_slash_for_short) {
            return "/";
        }
        return std::string();
    }

    // The library names the registered options a long beginning matches; a short option matches
    // only itself.
    static std::string WithAlternatives(std::string pattern, const po::ambiguous_option& error,
                                        int style) {
        namespace cls = po::command_line_style;
        const std::set<std::string> unique(error.alternatives().begin(),
                                           error.alternatives().end());
        if (style == cls::allow_dash_for_short || style == cls::allow_slash_for_short ||
            unique.empty()) {
            return pattern;
        }
        pattern += " and matches ";
        if (unique.size() > 1) {
            for (auto it = unique.begin(); it != std::prev(unique.end()); ++it) {
                pattern += "'%prefix%" + *it + "', ";
            }
            pattern += "and ";
        }
        if (error.alternatives().size() > 1 && unique.size() == 1) {
            pattern += "different versions of ";
        }
        pattern += "'%prefix%" + *unique.rbegin() + "'";
        return pattern;
    }

    // Every occurrence of `from` in `text`, left to right, without reading what was put in.
    static std::string ReplaceAll(const std::string& text, const std::string& from,
                                  const std::string& to) {
        if (from.empty()) {
            return text;
        }
        std::string result;
        std::size_t at = 0;
        for (std::size_t found; (found = text.find(from, at)) != std::string::npos;) {
            result.append(text, at, found - at);
            result += to;
            at = found + from.size();
        }
        result.append(text, at, std::string::npos);
        return result;
    }

    // Each "%name%" of the pattern with a value is replaced by it, once.
    static std::string Fill(const std::string& pattern,
                            const std::map<std::string, std::string>& values) {
        std::string text;
        for (std::size_t at = 0; at < pattern.size();) {
            const std::size_t open = pattern.find('%', at);
            const std::size_t close =
                open == std::string::npos ? std::string::npos : pattern.find('%', open + 1);
            if (close == std::string::npos) {
                text.append(pattern, at, std::string::npos);
                break;
            }
            text.append(pattern, at, open - at);
            const auto value = values.find(pattern.substr(open + 1, close - open - 1));
            if (value == values.end()) {
                text.append(pattern, open, close - open);
                at = close; // the second '%' may open a placeholder
            } else {
                text += value->second;
                at = close + 1;
            }
        }
        return text;
    }
};

} // namespace

std::string ProgramOptionsErrorText(const po::error& error) {
    if (const auto* named = dynamic_cast<const po::error_with_option_name*>(&error)) {
        return TErrorTemplate::Text(*named);
    }
    // No placeholders are filled from the command line.
    return error.what();
}

po::variables_map ParseProgramOptions(const std::vector<std::string>& arguments,
                                      const po::options_description& description,
                                      bool allowUnregistered, const std::string& positionalName,
                                      int style) {
    // The program name is not an argument; a vector without one has nothing to drop.
    const std::vector<std::string> rest(arguments.empty() ? arguments.end() : arguments.begin() + 1,
                                        arguments.end());

    po::command_line_parser parser(rest);
    parser.options(description);
    parser.style(style);
    if (allowUnregistered) {
        parser.allow_unregistered();
    }
    po::positional_options_description positional;
    if (!positionalName.empty()) {
        positional.add(positionalName.c_str(), -1);
        parser.positional(positional);
    } else if (!allowUnregistered) {
        // Without any positional description Boost drops positional arguments silently; a
        // description that takes none makes them the error they are here.
        parser.positional(positional);
    }

    po::variables_map map;
    po::store(parser.run(), map);
    po::notify(map);
    return map;
}

po::variables_map ParseProgramOptionsOrFail(const std::vector<std::string>& arguments,
                                            const po::options_description& description,
                                            const std::string& positionalName) {
    try {
        return ParseProgramOptions(arguments, description, true, positionalName);
    } catch (const po::error& e) {
        std::ostringstream message;
        message << "Error: " << ProgramOptionsErrorText(e) << "\nAvailable options:\n"
                << description;
        TraceLogLine(message.str().c_str());
        FatalExit();
    }
}
