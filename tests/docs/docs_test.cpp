// The manual page and the shell completions against the program itself: every command and option
// its help lists is in all four, each shell reads its script, bash and fish complete what a user
// types, and the page renders without a warning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace corvdesk::test {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

const std::string kDocs = std::string(CORVDESK_SOURCE_DIR) + "/docs";
// Read from the build tree, unlike the scripts below, so the page has to be built before these
// tests run.
const std::string kManPage = std::string(CORVDESK_BINARY_DIR) + "/man/corvdesk-cli.1";
const std::string kBash = kDocs + "/completion/corvdesk-cli.bash";
const std::string kZsh = kDocs + "/completion/_corvdesk-cli";
const std::string kFish = kDocs + "/completion/corvdesk-cli.fish";

// Blank lines inside the text are kept, but a final line break adds no empty line: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One command as the help shows it: its words ("locate request"), long options and
// subcommands.
struct HelpPage {
    std::vector<std::string> long_options;
    std::vector<std::string> subcommands;
};

// Reads the help by its layout: an unindented line opens a section, and the first word of each
// indented line below it is the item. A wrapped description under "Subcommands:" would therefore
// be taken for a subcommand.
HelpPage help_of(const std::vector<std::string>& command) {
    std::vector<std::string> argv{CORVDESK_CLI_PATH};
    argv.insert(argv.end(), command.begin(), command.end());
    argv.push_back("--help");
    const ProcessResult run = run_process(argv);
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed run is reported
    // here and parsing goes on with whatever was printed.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    HelpPage page;
    std::string section;
    static const std::regex kLongOption("--[a-z][a-z-]*");
    for (const std::string& line : lines_of(run.out)) {
        if (!line.empty() && line[0] != ' ') {
            section = line;
            continue;
        }
        // A blank line, or one of spaces only, gives an empty item and is skipped below without
        // ending the section.
        const std::string item = line.substr(line.find_first_not_of(' ') == std::string::npos
                                                 ? line.size()
                                                 : line.find_first_not_of(' '));
        const std::string first = item.substr(0, item.find(' '));
        if (first.empty()) continue;
        if (section == "Subcommands:") page.subcommands.push_back(first);
        if (section == "Options:") {
            // Only the first word is searched, so options named in a description are not picked
            // up. The forms of one option must be joined without a space: "-c,--config" gives
            // "--config", but "-c, --config" would stop at "-c,".
            for (std::sregex_iterator it(first.begin(), first.end(), kLongOption), end; it != end;
                 ++it) {
                page.long_options.push_back(it->str());
            }
        }
    }
    return page;
}

// Every command path the program has (["locate", "request"]) with its long options.
std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> every_command() {
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> found;
    // Starts with one empty path, which stands for the program itself and brings in its global
    // options. Each subcommand found is queued with its full path, so the walk reaches any depth.
    std::vector<std::vector<std::string>> pending{{}};
    while (!pending.empty()) {
        const std::vector<std::string> command = pending.back();
        pending.pop_back();
        const HelpPage page = help_of(command);
        found.emplace_back(command, page.long_options);
        for (const std::string& sub : page.subcommands) {
            // Recorded without options and never queued, so the walk does not go into the help
            // command.
            if (sub == "help") {
                std::vector<std::string> path = command;
                path.push_back(sub);
                found.emplace_back(path, std::vector<std::string>{});
                continue;
            }
            std::vector<std::string> path = command;
            path.push_back(sub);
            pending.push_back(path);
        }
    }
    return found;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The page's source with roff's escaped hyphens plain.
std::string man_text() {
    std::string text = read_file(kManPage);
    // Erasing the backslash leaves the hyphen at the same position, where the search goes on:
    // "\-\-from" becomes "--from". Without this the option names would not be found in the page.
    for (auto at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) {
        text.erase(at, 1);
    }
    return text;
}

// What each .TP item of the page begins with ("locate request"): its first quoted text, or the
// words before a quote or a font change.
std::set<std::string> man_items(const std::string& text) {
    std::set<std::string> items;
    const std::vector<std::string> lines = lines_of(text);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        // Matches the bare macro only; a .TP with an indent argument would be passed over. The
        // loop bound guarantees that a line follows.
        if (lines[i] != ".TP") continue;
        std::string item = lines[i + 1];
        // Drops the font macro in front of the tag: .B "locate request" leaves the quoted text. A
        // tag line without a space leaves an empty item.
        item = item.substr(item.find(' ') == std::string::npos ? item.size() : item.find(' ') + 1);
        if (item.starts_with('"')) {
            item = item.substr(1, item.find('"', 1) - 1);
        } else {
            // A font change starts with a backslash, so "lookup \fISYMBOL" is cut to "lookup " and
            // then trimmed. The text must have been through man_text() first, or an escaped hyphen
            // would end the item early.
            item = item.substr(0, item.find_first_of("\"\\"));
        }
        while (!item.empty() && item.back() == ' ') item.pop_back();
        items.insert(item);
    }
    return items;
}

// The words of a shell variable's list: NAME="a b c" (bash) or set -l NAME a b c (fish).
std::vector<std::string> listed(const std::string& text, const std::string& pattern) {
    std::smatch match;
    // The pattern's first group must hold the list. When nothing matches, the empty result makes
    // the Contains checks of the caller fail.
    if (!std::regex_search(text, match, std::regex(pattern))) return {};
    std::istringstream words(match[1].str());
    std::vector<std::string> found;
    for (std::string word; words >> word;) found.push_back(word);
    return found;
}

TEST(ManualAndCompletions, ListEveryCommandAndOptionOfTheProgram) {
    const auto commands = every_command();
    // Guards the loops below: if the help layout changed and no subcommands were recognised, only
    // the program itself would be left and hardly anything would be compared.
    ASSERT_GT(commands.size(), 10u);
    const std::string man = man_text();
    const std::set<std::string> items = man_items(man);
    const std::string bash = read_file(kBash);
    const std::string zsh = read_file(kZsh);
    const std::string fish = read_file(kFish);
    const auto bash_top = listed(bash, "local commands=\"([^\"]*)\"");
    const auto bash_locate = listed(bash, "local locate_commands=\"([^\"]*)\"");
    const auto fish_top = listed(fish, "set -l commands ([^\n]*)");
    const auto fish_locate = listed(fish, "set -l locate_commands ([^\n]*)");

    for (const auto& [path, options] : commands) {
        if (path.empty()) continue;
        const std::string name = joined(path);
        const std::string& word = path.back();
        const bool top = path.size() == 1;
        // The manual page needs an item for the top-level help command only; a nested one such as
        // "locate help" is still required in the completions.
        if (word != "help" || top) {
            EXPECT_TRUE(std::ranges::any_of(items,
                                            [&](const std::string& item) {
                                                // The added space lets arguments or a subcommand
                                                // follow the name, while keeping a command from
                                                // being matched by a longer word that merely begins
                                                // with it.
                                                return item == name || item.starts_with(name + " ");
                                            }))
                << name << " is not an item of the manual page";
        }
        // Every path deeper than one word is looked up in the locate lists, so giving another
        // command subcommands means adding a list for it here.
        EXPECT_THAT(top ? bash_top : bash_locate, ::testing::Contains(word)) << name << " (bash)";
        EXPECT_THAT(top ? fish_top : fish_locate, ::testing::Contains(word)) << name << " (fish)";
        EXPECT_THAT(zsh, HasSubstr("'" + word + ":")) << name << " (zsh)";
    }
    // The empty path is not skipped this time, because it carries the global options.
    for (const auto& [path, options] : commands) {
        for (const std::string& option : options) {
            const std::string name = joined(path) + " " + option;
            EXPECT_THAT(man, HasSubstr(option)) << name << " (manual page)";
            EXPECT_THAT(bash, HasSubstr(option)) << name << " (bash)";
            EXPECT_THAT(zsh, HasSubstr(option)) << name << " (zsh)";
            // The fish script names a long option without its dashes: "--from" is looked for as
            // "-l from".
            EXPECT_THAT(fish, HasSubstr("-l " + option.substr(2))) << name << " (fish)";
        }
    }
}

// What bash offers when the cursor is at the end of `words`: the function that the script
// registered for the program, called as bash calls it on TAB.
std::vector<std::string> bash_completes(const std::vector<std::string>& words) {
    // The script finds the completion function in what "complete -p" prints, by cutting everything
    // up to "-F " and after the next space; it exits with 3 if nothing is registered. It then
    // fills the COMP_ variables with the cursor on the last word and calls the function with the
    // program, the current word and the previous word.
    const std::string script =
        "source \"$0\"\n"
        "spec=$(complete -p corvdesk-cli) || exit 3\n"
        "function=${spec#*-F }; function=${function%% *}\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
        "COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
        "\"$function\" corvdesk-cli \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // With -c, bash takes the first argument after the script as $0, here the completion file to
    // source, and the rest as "$@", the words of the line.
    std::vector<std::string> argv{"bash", "--norc", "-c", script, kBash};
    argv.insert(argv.end(), words.begin(), words.end());
    const ProcessResult run = run_process(argv);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> found;
    for (const std::string& line : lines_of(run.out)) {
        // With nothing to offer, printf still prints one blank line, which must not count as a
        // candidate.
        if (!line.empty()) found.push_back(line);
    }
    return found;
}

struct CompletionCase {
    std::vector<std::string> words;  // as bash splits the line; the last is being completed
    std::vector<std::string> offered;
};

TEST(BashCompletion, OffersCommandsOptionsAndFixedValues) {
    // Bash breaks words at "=", so "--output=c" arrives as three words. The rows with "-c x.toml"
    // and "-a ACC" check that an option's value is not mistaken for the command and does not stop
    // the completion after it.
    const std::vector<CompletionCase> cases = {
        {{"corvdesk-cli", "lo"}, {"locate", "login", "logout", "lookup"}},
        {{"corvdesk-cli", "order-history", "--output", ""}, {"table", "csv", "json"}},
        {{"corvdesk-cli", "status", "--output", "=", "c"}, {"csv"}},
        {{"corvdesk-cli", "--broker", ""}, {"dxtrade", "ibkr"}},
        {{"corvdesk-cli", "-c", "x.toml", "-q", "locate", "re"}, {"request"}},
        {{"corvdesk-cli", "login", "--"}, {"--password-stdin", "--help"}},
        {{"corvdesk-cli", "locate", "request", "--d"}, {"--destination"}},
        {{"corvdesk-cli", "order-history", "-a", "ACC", "--f"}, {"--from"}},
        {{"corvdesk-cli", "--no"}, {"--no-quiet"}},
        {{"corvdesk-cli", "help", "ch"}, {"check"}},
    };
    for (const CompletionCase& c : cases) {
        // The order of the candidates is free, but an extra or a missing one fails the case.
        EXPECT_THAT(bash_completes(c.words), UnorderedElementsAreArray(c.offered))
            << joined(c.words);
    }
}

std::vector<std::string> fish_completes(const std::string& line) {
    // The program's line is passed as an argument instead of being pasted into the script, so it
    // needs no quoting. --no-config keeps the user's own settings out of the result.
    const ProcessResult run = run_process(
        {"fish", "--no-config", "-c", "source $argv[1]; complete -C $argv[2]", kFish, line});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> found;
    for (const std::string& entry : lines_of(run.out)) {
        // Fish prints a tab and a description after a candidate; only the part before the tab is
        // kept, or the whole line if there is none.
        if (!entry.empty()) found.push_back(entry.substr(0, entry.find('\t')));
    }
    return found;
}

TEST(FishCompletion, OffersCommandsOptionsAndFixedValues) {
    EXPECT_THAT(fish_completes("corvdesk-cli lo"),
                UnorderedElementsAreArray({"locate", "login", "logout", "lookup"}));
    // The trailing space starts a new, empty word. Without it the word being completed would be
    // "--output" itself, not its value.
    EXPECT_THAT(fish_completes("corvdesk-cli order-history --output "),
                UnorderedElementsAreArray({"table", "csv", "json"}));
    EXPECT_THAT(fish_completes("corvdesk-cli locate re"), UnorderedElementsAreArray({"request"}));
}

TEST(ZshCompletion, ParsesAndNamesTheProgram) {
    // -n makes zsh parse the script without running it, so this finds syntax errors only.
    const ProcessResult run = run_process({"zsh", "-n", kZsh});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // zsh's completion system reads this tag from the first line to learn which program the file
    // serves, so nothing may come before it.
    EXPECT_THAT(read_file(kZsh), ::testing::StartsWith("#compdef corvdesk-cli\n"));
}

TEST(ManualPage, RendersWithoutWarningsWithEverySectionAndTheVersion) {
    // -ww turns on all warnings and -z drops the rendered page. A warning need not change the exit
    // code, which is why the error output must be empty as well.
    const ProcessResult lint = run_process({"groff", "-man", "-Tutf8", "-ww", "-z", kManPage});
    EXPECT_EQ(lint.exit_code, 0) << lint.err;
    EXPECT_EQ(lint.err, "");

    ProcessOptions plain;
    // A fixed width keeps the result independent of the terminal, and without MAN_KEEP_FORMATTING
    // man strips the formatting codes that would otherwise surround the headings.
    plain.env = {{"MANWIDTH", "100"}, {"MAN_KEEP_FORMATTING", std::nullopt}};
    const ProcessResult shown = run_process({"man", "-P", "cat", "-l", kManPage}, plain);
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "CONFIGURATION", "FILES",
          "EXIT STATUS", "ENVIRONMENT", "EXAMPLES"}) {
        // The line breaks on both sides require the heading to stand alone and unindented, so the
        // same word in running text does not count.
        EXPECT_THAT(shown.out, HasSubstr("\n" + std::string(section) + "\n")) << section;
    }
    const ProcessResult version = run_process({CORVDESK_CLI_PATH, "--version"});
    // Takes the second word of the output: in "name NUM rest" the spaces are at 4 and 8, which
    // gives 3 characters from position 5. A space must follow the number, or the rest of the
    // output would be taken with it.
    const std::string number = version.out.substr(
        version.out.find(' ') + 1,
        version.out.find(' ', version.out.find(' ') + 1) - version.out.find(' ') - 1);
    // Searches the raw source, not man_text(), so the quoted name and number must stand there with
    // plain hyphens.
    EXPECT_THAT(read_file(kManPage), HasSubstr("\"corvdesk-cli " + number + "\""));
}

}  // namespace
}  // namespace corvdesk::test
