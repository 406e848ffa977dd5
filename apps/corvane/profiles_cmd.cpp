// corvane profiles: the profiles dialog and the save-as dialog on the command
// line. Works on the common settings file of the plug-in's profile folder, or
// on the file given with --file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "apps/corvane/commands.h"
#include "apps/corvane/options.h"
#include "apps/corvane/profiles_json.h"
#include "platform/file_lock.h"
#include "platform/message_box.h"
#include "platform/user_folders.h"
#include "profiles/profile_store.h"

namespace corvane::app {

namespace {

const char kUsage[] =
    "usage: corvane profiles [--file F] [--json] [--yes|--no] ACTION\n"
    "actions:\n"
    "  list                  the profile names (with --json: every profile)\n"
    "  show NAME             one profile's settings\n"
    "  save NAME [--luma L] [--color C] [--spot S] [--sharp X] [--[no-]vhs] [--[no-]dynamic]\n"
    "            [--[no-]advanced]\n"
    "                        store settings under NAME; they start from a new instance's settings\n"
    "  rename OLD NEW        give profile OLD the name NEW\n"
    "  delete NAME           remove a profile\n"
    "  import FILE           merge the profiles of FILE into the list, then sort it\n"
    "  export FILE [NAME]    write one profile, or all of them, to FILE\n"
    "--file F  work on F instead of the common settings file\n"
    "--yes, --no  answer the question before a profile is replaced (default: ask)\n";

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

struct ProfilesArgs {
    std::string file;
    bool json = false;
    std::optional<MessageBoxAnswer> answer;
    std::vector<std::string> words;  // the action and its arguments
    std::vector<int> settingsAt;     // argv positions of settings options
};

int Fail(const std::string& message, int code = kFailed) {
    std::fprintf(stderr, "corvane profiles: %s\n", message.c_str());
    return code;
}

// Answers the replace question as --yes or --no said, and shows what it answered.
class GivenAnswer : public MessageBoxes {
public:
    explicit GivenAnswer(MessageBoxAnswer answer) : answer_(answer) {}
    MessageBoxAnswer Show(const MessageBoxRequest& request) override {
        std::string text;  // on one line
        for (char c : request.text) {
            if (c == '\n') {
                text += ' ';
            } else if (c != '\r') {
                text += c;
            }
        }
        std::fprintf(stderr, "%s: %s %s\n", request.caption.c_str(), text.c_str(),
                     answer_ == MessageBoxAnswer::Yes ? "yes (--yes)" : "no (--no)");
        return answer_;
    }

private:
    MessageBoxAnswer answer_;
};

bool ParseArgs(int argc, char** argv, ProfilesArgs& args, std::string& error) {
    TFilterSettings probe = BuiltInSettings();
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        const int start = i;
        if (std::strcmp(arg, "--file") == 0) {
            const char* value = OptionValue(argc, argv, i, error);
            if (value == nullptr) return false;
            args.file = value;
        } else if (std::strcmp(arg, "--json") == 0) {
            args.json = true;
        } else if (std::strcmp(arg, "--yes") == 0 || std::strcmp(arg, "--no") == 0) {
            args.answer = arg[2] == 'y' ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
        } else if (std::strcmp(arg, "--") == 0) {
            for (++i; i < argc; ++i) args.words.push_back(argv[i]);
        } else if (arg[0] == '-' && arg[1] != '\0') {
            const OptionResult result = ApplySettingsOption(argc, argv, i, probe, error);
            if (result == OptionResult::Error) return false;
            if (result == OptionResult::NotMine) {
                error = std::string("unknown option '") + arg + "'";
                return false;
            }
            args.settingsAt.push_back(start);
        } else {
            args.words.push_back(arg);
        }
    }
    return true;
}

// --- output -----------------------------------------------------------------

void PrintText(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void PrintLine(const std::string& text) {
    PrintText(text);
    std::fputc('\n', stdout);
}

// A name for an error message: control characters as \xNN, so that the
// message stays on one line.
std::string Printable(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
            out += escaped;
        }
    }
    return out;
}

// --- the profile list being worked on -----------------------------------------

class Session {
public:
    Session(std::string path, MessageBoxes& boxes) : path_(std::move(path)), boxes_(boxes) {}

    // Reads the file (a missing one is an empty list) and sorts the list as
    // the settings dialog does when it reads the file. For a change, the file
    // stays locked until the session ends, so that concurrent changes by other
    // processes wait rather than get lost; a file that is no profile file is
    // then refused. Otherwise such a file reads as no profiles, with a note.
    bool Load(bool forChange, std::string& error) {
        if (forChange && !LockSettingsFile(lock_, path_, error)) return false;
        if (const std::string problem = ProfileFileProblem(path_); !problem.empty()) {
            if (forChange) {
                error = problem + "; it is left as it is";
                return false;
            }
            std::fprintf(stderr, "corvane profiles: note: %s; it holds no profiles\n", problem.c_str());
            return true;
        }
        LoadProfiles(path_, list_, count_);
        SortProfiles(list_, count_);
        return true;
    }

    bool Save(std::string& error) const { return Write(path_, 0, count_ - 1, error); }

    bool Write(const std::string& path, int32_t first, int32_t last, std::string& error) const {
        if (!SaveProfiles(path, list_, first, last)) return true;
        const std::string problem = ProfileFileProblem(path);
        error = problem.empty() ? "cannot write '" + path + "'; any previous file is unchanged"
                                : problem + "; it is left as it is";
        return false;
    }

    int32_t Find(const std::string& name) const { return FindProfile(name, list_, count_); }

    int32_t FindExisting(const std::string& name, std::string& error) const {
        const int32_t index = Find(name);
        if (index < 0) error = "no profile named '" + Printable(name) + "' in '" + path_ + "'";
        return index;
    }

    bool MayReplace(const std::string& name) { return ConfirmReplace(boxes_, nullptr, name); }

    void Import(const TProfiles& imported, int32_t importedCount) {
        ImportProfiles(imported, importedCount, list_, count_, boxes_, nullptr);
    }

    const std::string& path() const { return path_; }
    TProfiles& list() { return list_; }
    int32_t& count() { return count_; }

private:
    std::string path_;
    MessageBoxes& boxes_;
    FileLock lock_;
    TProfiles list_;
    int32_t count_ = 0;
};

bool CheckName(const std::string& name, std::string& error) {
    std::string reason;
    if (IsStorableProfileName(name, &reason)) return true;
    error = "cannot use the name '" + Printable(name) + "': " + reason;
    return false;
}

// Profile files store the levels and the spot size as whole numbers.
bool CheckStorable(const TFilterSettings& s, std::string& error) {
    if (s.LuminanceLevel != std::floor(s.LuminanceLevel) || s.ColorLevel != std::floor(s.ColorLevel)) {
        error = "profiles store whole levels: give --luma and --color as whole numbers";
        return false;
    }
    if (s.SpotSize < 1) {
        error = "profiles store a spot size from 1 to 6";
        return false;
    }
    return true;
}

// --- actions --------------------------------------------------------------------

bool List(Session& session, bool json) {
    std::vector<int32_t> all;
    for (int32_t i = 0; i < session.count(); ++i) all.push_back(i);
    if (json) {
        PrintText(ProfilesJson(session.list(), all));
    } else {
        for (int32_t i : all) PrintLine(session.list()[i].Name);
    }
    return true;
}

bool Show(Session& session, const std::string& name, bool json, std::string& error) {
    const int32_t index = session.FindExisting(name, error);
    if (index < 0) return false;
    if (json) {
        PrintText(ProfilesJson(session.list(), {index}));
    } else {
        for (const StoredValue& value : StoredValues(session.list()[index].Settings, '.')) {
            PrintLine(std::string(value.key) + "=" + value.text);
        }
    }
    return true;
}

// As the save-as dialog and Add Profile: an existing name is replaced only
// after the question, a new one is appended.
bool Save(Session& session, const std::string& name, const TFilterSettings& settings, std::string& error) {
    if (!CheckName(name, error) || !CheckStorable(settings, error)) return false;
    int32_t index = session.Find(name);
    if (index >= 0 && !session.MayReplace(name)) {
        error = "profile '" + name + "' was not replaced";
        return false;
    }
    if (index < 0) index = AddProfileSlot(session.list(), session.count());
    session.list()[index].Name = name;
    session.list()[index].Settings = settings;
    return session.Save(error);
}

// As the profiles dialog's Rename: taking the name of another profile replaces
// that one (after the question); the list keeps its order.
bool Rename(Session& session, const std::string& from, const std::string& to, std::string& error) {
    const int32_t index = session.FindExisting(from, error);
    if (index < 0 || !CheckName(to, error)) return false;
    const int32_t other = session.Find(to);
    if (other >= 0 && !session.MayReplace(to)) {
        error = "profile '" + from + "' was not renamed";
        return false;
    }
    session.list()[index].Name = to;
    if (other >= 0 && other != index) DeleteProfile(session.list(), session.count(), other);
    return session.Save(error);
}

bool Delete(Session& session, const std::string& name, std::string& error) {
    const int32_t index = session.FindExisting(name, error);
    if (index < 0) return false;
    DeleteProfile(session.list(), session.count(), index);
    return session.Save(error);
}

// As the profiles dialog's Import: existing names are replaced only after the
// question, new ones appended, then the list is sorted.
bool Import(Session& session, const std::string& file, std::string& error) {
    TProfiles imported;
    int32_t importedCount = 0;
    if (!LoadProfiles(file, imported, importedCount)) {
        const std::string problem = ProfileFileProblem(file);
        error = problem.empty() ? "'" + file + "' does not exist" : problem;
        return false;
    }
    session.Import(imported, importedCount);
    return session.Save(error);
}

bool Export(Session& session, const std::string& file, const std::optional<std::string>& name, std::string& error) {
    if (!name) return session.Write(file, 0, session.count() - 1, error);
    const int32_t index = session.FindExisting(*name, error);
    return index >= 0 && session.Write(file, index, index, error);
}

struct ActionShape {
    const char* name;
    std::size_t minArgs, maxArgs;
};

const ActionShape kActions[] = {
    {"list", 0, 0}, {"show", 1, 1}, {"save", 1, 1}, {"rename", 2, 2},
    {"delete", 1, 1}, {"import", 1, 1}, {"export", 1, 2},
};

bool CheckShape(const ProfilesArgs& args, std::string& error) {
    if (args.words.empty()) {
        error = "missing action (list, show, save, rename, delete, import or export)";
        return false;
    }
    const std::string& action = args.words[0];
    const std::size_t count = args.words.size() - 1;
    for (const ActionShape& shape : kActions) {
        if (action != shape.name) continue;
        if (count < shape.minArgs || count > shape.maxArgs) {
            error = "wrong number of arguments for '" + action + "'";
            return false;
        }
        if (!args.settingsAt.empty() && action != "save") {
            error = "settings options apply to 'save' only";
            return false;
        }
        return true;
    }
    error = "unknown action '" + action + "'";
    return false;
}

bool Run(int argc, char** argv, const ProfilesArgs& args, MessageBoxes& boxes, std::string& error) {
    SetProfileFolder(kProfileHostName);
    Session session(args.file.empty() ? CommonSettingsPath() : args.file, boxes);
    const std::vector<std::string>& w = args.words;
    const std::string& action = w[0];
    const bool change = action == "save" || action == "rename" || action == "delete" || action == "import";
    if (!session.Load(change, error)) return false;
    if (action == "list") return List(session, args.json);
    if (action == "show") return Show(session, w[1], args.json, error);
    if (action == "rename") return Rename(session, w[1], w[2], error);
    if (action == "delete") return Delete(session, w[1], error);
    if (action == "import") return Import(session, w[1], error);
    if (action == "export") return Export(session, w[1], w.size() > 2 ? std::optional(w[2]) : std::nullopt, error);

    // save: a new instance's starting settings with the options applied, the
    // smoothing as the dialog writes it.
    TFilterSettings settings = BuiltInSettings();
    LoadDefaultSettings(settings);
    settings.LuminanceSmouth = 10;
    settings.ColorSmouth = 10;
    for (int at : args.settingsAt) ApplySettingsOption(argc, argv, at, settings, error);
    return Save(session, w[1], settings, error);
}

}  // namespace

int RunProfiles(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    ProfilesArgs args;
    std::string error;
    if (!ParseArgs(argc, argv, args, error) || !CheckShape(args, error)) {
        Fail(error, kUsageError);
        std::fputs(kUsage, stderr);
        return kUsageError;
    }
    TerminalMessageBoxes terminal(stdin, stderr);
    std::optional<GivenAnswer> given;
    if (args.answer) given.emplace(*args.answer);
    MessageBoxes& boxes = given ? static_cast<MessageBoxes&>(*given) : terminal;
    try {
        if (!Run(argc, argv, args, boxes, error)) return Fail(error);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return std::fflush(stdout) == 0 ? 0 : Fail("cannot write the output");
}

}  // namespace corvane::app
