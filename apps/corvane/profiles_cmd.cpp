// corvane profiles: the profiles dialog and the save-as dialog on the command
// line. Works on the common settings file of the plug-in's profile folder, or
// on the file given with --file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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

struct ProfileSet {
    TProfiles list;
    int32_t count = 0;
};

bool SameProfiles(const ProfileSet& a, const ProfileSet& b) {
    return FormatProfiles(a.list, 0, a.count - 1, '.') == FormatProfiles(b.list, 0, b.count - 1, '.');
}

// Answers the questions of a change twice: first as the user answers them,
// with the file unlocked, then from memory while the change is made again
// under the file's lock. A question that only the locked round asks (another
// process changed the file in between) is answered No there and marked, so
// that the change starts over and the user is asked with the file unlocked.
class RememberedAnswers : public MessageBoxes {
public:
    explicit RememberedAnswers(MessageBoxes& user) : user_(user) {}

    void Replay(bool replay) {
        replay_ = replay;
        missed_ = false;
    }
    bool Missed() const { return missed_; }

    MessageBoxAnswer Show(const MessageBoxRequest& request) override {
        for (const auto& [text, answer] : answers_) {
            if (text == request.text) return answer;
        }
        if (replay_) {
            missed_ = true;
            return MessageBoxAnswer::No;
        }
        const MessageBoxAnswer answer = user_.Show(request);
        answers_.emplace_back(request.text, answer);
        return answer;
    }

private:
    MessageBoxes& user_;
    std::vector<std::pair<std::string, MessageBoxAnswer>> answers_;
    bool replay_ = false;
    bool missed_ = false;
};

// A change of a profile list, made on the list as read from the file and
// asking its questions through `boxes`; false with `error` when refused.
using ProfileChange = std::function<bool(ProfileSet& set, MessageBoxes& boxes, std::string& error)>;

void TellWaiting(const std::string& message) { std::fprintf(stderr, "corvane profiles: %s\n", message.c_str()); }

class Session {
public:
    Session(std::string path, MessageBoxes& boxes) : path_(std::move(path)), boxes_(boxes) {}

    // Reads the file for looking at it (a missing one is an empty list),
    // sorted as the settings dialog sorts on reading. A file that cannot be
    // read as profiles (another format, a pipe) is an error; notes read as no
    // profiles, with a note.
    bool Read(std::string& error) {
        const std::string problem = ProfileFileProblem(path_);
        if (!LoadProfiles(path_, set_.list, set_.count) && !problem.empty()) {
            error = problem;
            return false;
        }
        if (!problem.empty()) std::fprintf(stderr, "corvane profiles: note: %s; it holds no profiles\n", problem.c_str());
        SortProfiles(set_.list, set_.count);
        return true;
    }

    // Makes `change` to the file. It is worked out, and its questions asked,
    // with the file unlocked; then made again on the file read anew under its
    // lock, so that concurrent changes by other processes wait rather than
    // get lost and no one waits on a question. A refused change, or one that
    // changes nothing, writes and leaves nothing.
    bool Apply(const ProfileChange& change, std::string& error) {
        RememberedAnswers answers(boxes_);
        for (;;) {
            answers.Replay(false);
            ProfileSet before;
            if (!ReadForChange(before, error)) return false;
            ProfileSet after = before;
            if (!change(after, answers, error)) return false;
            if (SameProfiles(before, after)) return true;

            FileLock lock;
            if (!LockSettingsFile(lock, path_, error, TellWaiting)) return false;
            answers.Replay(true);
            bool done = ReadForChange(before, error);
            after = before;
            done = done && change(after, answers, error);
            if (answers.Missed()) {
                lock.Unlock(true);
                continue;
            }
            if (done && SameProfiles(before, after)) {
                lock.Unlock(true);
                return true;
            }
            done = done && Write(after, path_, 0, after.count - 1, error);
            if (!done) lock.Unlock(true);  // a lock file of ours goes with the refused write
            return done;
        }
    }

    static bool Write(const ProfileSet& set, const std::string& path, int32_t first, int32_t last, std::string& error) {
        if (!SaveProfiles(path, set.list, first, last)) return true;
        const std::string problem = ProfileFileProblem(path);
        error = problem.empty() ? "cannot write '" + path + "'; any previous file is unchanged"
                                : problem + "; it is left as it is";
        return false;
    }

    const std::string& path() const { return path_; }
    const ProfileSet& set() const { return set_; }

private:
    // Reads the file into `set`, sorted; false with `error` when the file
    // must not be replaced.
    bool ReadForChange(ProfileSet& set, std::string& error) const {
        if (const std::string problem = ProfileFileProblem(path_); !problem.empty()) {
            error = problem + "; it is left as it is";
            return false;
        }
        set = ProfileSet();
        LoadProfiles(path_, set.list, set.count);
        SortProfiles(set.list, set.count);
        return true;
    }

    std::string path_;
    MessageBoxes& boxes_;
    ProfileSet set_;  // as Read found it
};

int32_t FindExisting(const ProfileSet& set, const std::string& name, const std::string& path, std::string& error) {
    const int32_t index = FindProfile(name, set.list, set.count);
    if (index < 0) error = "no profile named '" + Printable(name) + "' in '" + path + "'";
    return index;
}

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

bool List(const Session& session, bool json) {
    const ProfileSet& set = session.set();
    std::vector<int32_t> all;
    for (int32_t i = 0; i < set.count; ++i) all.push_back(i);
    if (json) {
        PrintText(ProfilesJson(set.list, all));
    } else {
        for (int32_t i : all) PrintLine(set.list[i].Name);
    }
    return true;
}

bool Show(const Session& session, const std::string& name, bool json, std::string& error) {
    const int32_t index = FindExisting(session.set(), name, session.path(), error);
    if (index < 0) return false;
    if (json) {
        PrintText(ProfilesJson(session.set().list, {index}));
    } else {
        for (const StoredValue& value : StoredValues(session.set().list[index].Settings, '.')) {
            PrintLine(std::string(value.key) + "=" + value.text);
        }
    }
    return true;
}

// As the save-as dialog and Add Profile: an existing name is replaced only
// after the question, a new one is appended.
ProfileChange SaveChange(const std::string& name, const TFilterSettings& settings) {
    return [=](ProfileSet& set, MessageBoxes& boxes, std::string& error) {
        if (!CheckName(name, error) || !CheckStorable(settings, error)) return false;
        int32_t index = FindProfile(name, set.list, set.count);
        if (index >= 0 && !ConfirmReplace(boxes, nullptr, name)) {
            error = "profile '" + name + "' was not replaced";
            return false;
        }
        if (index < 0) index = AddProfileSlot(set.list, set.count);
        set.list[index].Name = name;
        set.list[index].Settings = settings;
        return true;
    };
}

// As the profiles dialog's Rename: taking the name of another profile replaces
// that one (after the question); the list keeps its order.
ProfileChange RenameChange(const std::string& path, const std::string& from, const std::string& to) {
    return [=](ProfileSet& set, MessageBoxes& boxes, std::string& error) {
        const int32_t index = FindExisting(set, from, path, error);
        if (index < 0 || !CheckName(to, error)) return false;
        const int32_t other = FindProfile(to, set.list, set.count);
        if (other >= 0 && !ConfirmReplace(boxes, nullptr, to)) {
            error = "profile '" + from + "' was not renamed";
            return false;
        }
        set.list[index].Name = to;
        if (other >= 0 && other != index) DeleteProfile(set.list, set.count, other);
        return true;
    };
}

ProfileChange DeleteChange(const std::string& path, const std::string& name) {
    return [=](ProfileSet& set, MessageBoxes&, std::string& error) {
        const int32_t index = FindExisting(set, name, path, error);
        if (index < 0) return false;
        DeleteProfile(set.list, set.count, index);
        return true;
    };
}

// As the profiles dialog's Import: existing names are replaced only after the
// question, new ones appended, then the list is sorted.
bool Import(Session& session, const std::string& file, std::string& error) {
    // Notes would import as nothing; they are named as what they are.
    ProfileSet imported;
    const std::string problem = ProfileFileProblem(file);
    if (!LoadProfiles(file, imported.list, imported.count) || !problem.empty()) {
        error = problem.empty() ? "'" + file + "' does not exist" : problem;
        return false;
    }
    return session.Apply(
        [&](ProfileSet& set, MessageBoxes& boxes, std::string&) {
            ImportProfiles(imported.list, imported.count, set.list, set.count, boxes, nullptr);
            return true;
        },
        error);
}

bool Export(const Session& session, const std::string& file, const std::optional<std::string>& name,
            std::string& error) {
    const ProfileSet& set = session.set();
    if (!name) return Session::Write(set, file, 0, set.count - 1, error);
    const int32_t index = FindExisting(set, *name, session.path(), error);
    return index >= 0 && Session::Write(set, file, index, index, error);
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
    if (action == "rename") return session.Apply(RenameChange(session.path(), w[1], w[2]), error);
    if (action == "delete") return session.Apply(DeleteChange(session.path(), w[1]), error);
    if (action == "import") return Import(session, w[1], error);
    if (action == "save") {
        TFilterSettings settings = NewProfileSettings();
        for (int at : args.settingsAt) ApplySettingsOption(argc, argv, at, settings, error);
        return session.Apply(SaveChange(w[1], settings), error);
    }
    if (!session.Read(error)) return false;
    if (action == "list") return List(session, args.json);
    if (action == "show") return Show(session, w[1], args.json, error);
    return Export(session, w[1], w.size() > 2 ? std::optional(w[2]) : std::nullopt, error);
}

}  // namespace

// A new instance's starting settings, the smoothing as the dialog writes it.
TFilterSettings NewProfileSettings() {
    SetProfileFolder(kProfileHostName);
    TFilterSettings settings = BuiltInSettings();
    LoadDefaultSettings(settings);
    settings.LuminanceSmouth = 10;
    settings.ColorSmouth = 10;
    return settings;
}

int SaveProfile(const std::string& name, const TFilterSettings& settings) {
    TerminalMessageBoxes terminal(stdin, stderr);
    std::string error;
    try {
        SetProfileFolder(kProfileHostName);
        Session session(CommonSettingsPath(), terminal);
        if (!session.Apply(SaveChange(name, settings), error)) return Fail(error);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return 0;
}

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
