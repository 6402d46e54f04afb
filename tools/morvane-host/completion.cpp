/*
 * Turns a CLI11 command tree into three texts: a bash completion script, a zsh completion script
 * and a roff man page. Each public function walks the top-level app and its direct subcommands,
 * takes names, descriptions and value types from them, and returns the finished text without
 * writing it anywhere. The generators share no state and may be called in any order, but the app
 * must already hold its commands and options. Since the texts are pasted into shell and roff
 * source, zshText and roff adapt the descriptions to the quoting rules of their target.
 */
#include "tools/morvane-host/completion.h"

namespace tool {

namespace {

// The option names, "--out" and "-o", of the options that have any.
std::vector<std::string> optionNames(const CLI::App &app) {
    std::vector<std::string> names;
    for (const CLI::Option *option : app.get_options()) {
        for (const std::string &name : option->get_lnames()) {
            names.push_back("--" + name);
        }
        for (const std::string &name : option->get_snames()) {
            names.push_back("-" + name);
        }
    }
    return names;
}

// The filter that accepts everything is needed: without one, CLI11 returns the subcommands that
// were parsed on the present command line, not those that are defined.
std::vector<const CLI::App *> commandsOf(const CLI::App &app) {
    return app.get_subcommands([](const CLI::App *) { return true; });
}

std::string joined(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// Text for a single-quoted zsh word, where brackets and colons also end
// parts of an _arguments description.
std::string zshText(const std::string &text) {
    // A quote closes the word, adds an escaped quote and opens the word again; brackets and colons
    // are dropped. So "it's [N]" becomes "it'\''s N".
    std::string out;
    for (char c : text) {
        out += c == '\''                            ? std::string("'\\''")
               : (c == '[' || c == ']' || c == ':') ? ""
                                                    : std::string(1, c);
    }
    return out;
}

// Escapes plain text for roff. It must run once per text, as a second pass would turn its own
// backslashes into \e.
std::string roff(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            // A bare hyphen may be set as a typographic one, which breaks an option copied from
            // the page; \- stays a minus sign.
            out += "\\-";
        } else if (c == '.' && (i == 0 || text[i - 1] == '\n')) {
            // A dot at the start of a line would be read as a roff request and the line lost. The
            // zero-width \& goes before it, so ".ggr" becomes "\&.ggr".
            out += "\\&.";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string bashCompletion(const CLI::App &app) {
    std::string names, cases;
    for (const CLI::App *command : commandsOf(app)) {
        // The names are joined with bars into one shell case pattern, such as serve|show, while
        // cases gathers one arm per command with its option words.
        names += (names.empty() ? "" : "|") + command->get_name();
        cases += "        " + command->get_name() + ") words=\"" + joined(optionNames(*command)) +
                 "\" ;;\n";
    }
    // These are the words offered while no command has been typed: the commands first, then the
    // tool's own options.
    std::vector<std::string> top;
    for (const CLI::App *command : commandsOf(app)) {
        top.push_back(command->get_name());
    }
    for (const std::string &name : optionNames(app)) {
        top.push_back(name);
    }
    // The script looks through the words before the cursor for the first that is a command name,
    // so options may stand ahead of it. For "show --j" it finds show, takes that command's words,
    // and compgen keeps those that begin with --j. With no match, "-o default" falls back to file
    // names.
    return "# bash completion for " + app.get_name() + ", made by `" + app.get_name() +
           " completion bash`\n"
           "_morvane_host() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} command= words i\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        case ${COMP_WORDS[i]} in " +
           names +
           ") command=${COMP_WORDS[i]}; break ;; esac\n"
           "    done\n"
           "    case $command in\n" +
           cases + "        *) words=\"" + joined(top) +
           "\" ;;\n"
           "    esac\n"
           "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
           "}\n"
           "complete -o default -F _morvane_host " +
           app.get_name() + "\n";
}

std::string zshCompletion(const CLI::App &app) {
    auto descriptions = [](const CLI::App &of) {
        std::string text;
        for (const CLI::Option *option : of.get_options()) {
            // A type size of 0 marks a flag, which takes no value. Other options get a value part
            // that completes file names.
            std::string value = option->get_type_size() == 0 ? "" : ":value:_files";
            for (const std::string &name : option->get_lnames()) {
                text += " \\\n        '--" + name + "[" + zshText(option->get_description()) + "]" +
                        value + "'";
            }
            for (const std::string &name : option->get_snames()) {
                text += " \\\n        '-" + name + "[" + zshText(option->get_description()) + "]" +
                        value + "'";
            }
        }
        return text;
    };
    std::string commands, cases;
    for (const CLI::App *command : commandsOf(app)) {
        commands +=
            "        '" + command->get_name() + ":" + zshText(command->get_description()) + "'\n";
        cases += "    " + command->get_name() + ") _arguments" + descriptions(*command) +
                 " '*:file:_files' ;;\n";
    }
    // compinit looks for #compdef on the first line, so nothing may come before it. zsh counts
    // arrays from 1 and words[1] is the tool, so CURRENT == 2 means that the first argument is
    // being typed, and words[2] later picks the command's arm.
    return "#compdef " + app.get_name() + "\n# zsh completion for " + app.get_name() +
           ", made by `" + app.get_name() +
           " completion zsh`\n"
           "local -a commands\n"
           "commands=(\n" +
           commands +
           ")\n"
           "if (( CURRENT == 2 )); then\n"
           "    _describe command commands\n"
           "    _arguments" +
           descriptions(app) +
           "\n"
           "    return\n"
           "fi\n"
           "case $words[2] in\n" +
           cases + "esac\n";
}

std::string manPage(const CLI::App &app, const std::string &version, const std::string &exitCodes) {
    auto options = [](const CLI::App &of) {
        std::string text;
        for (const CLI::Option *option : of.get_options()) {
            // A positional argument has no dashes, so it is listed under its bare name in italics.
            if (!option->nonpositional()) {
                text += ".TP\n.I " + roff(option->get_name()) + "\n" +
                        roff(option->get_description()) + "\n";
                continue;
            }
            std::vector<std::string> names;
            for (const std::string &name : option->get_lnames()) {
                // The leading dashes are added already escaped, and just the name goes through
                // roff().
                names.push_back("\\-\\-" + roff(name));
            }
            for (const std::string &name : option->get_snames()) {
                names.push_back("\\-" + roff(name));
            }
            std::string spelled;
            for (const std::string &name : names) {
                spelled += (spelled.empty() ? "" : ", ") + name;
            }
            std::string value = option->get_type_size() == 0
                                    ? ""
                                    : " \\fI" + roff(option->get_type_name()) + "\\fR";
            // .TP takes the next line as the tag and the lines after it as the indented body, so
            // the names and the description must stay on separate lines.
            text += ".TP\n\\fB" + spelled + "\\fR" + value + "\n" +
                    roff(option->get_description()) + "\n";
        }
        return text;
    };
    // The quotes make the name and version a single argument of .TH. The NAME section keeps the
    // "name \- description" form, which whatis and apropos index.
    std::string page = ".TH MORVANE\\-HOST 1 \"\" \"" + roff(app.get_name() + " " + version) +
                       "\" \"User Commands\"\n"
                       ".SH NAME\n" +
                       roff(app.get_name()) + " \\- " + roff(app.get_description()) +
                       "\n"
                       ".SH SYNOPSIS\n.B " +
                       roff(app.get_name()) +
                       "\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n"
                       ".SH OPTIONS\n" +
                       options(app) + ".SH COMMANDS\n";
    for (const CLI::App *command : commandsOf(app)) {
        page += ".SS " + roff(command->get_name()) + "\n" + roff(command->get_description()) +
                "\n" + options(*command);
    }
    return page + ".SH EXIT STATUS\n" + roff(exitCodes) + "\n";
}

} // namespace tool
