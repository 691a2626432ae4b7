// The project's phone book.
#include "CliProject.h"
#include "Command.h"

#include "project/PhoneBook.h"

namespace tarvik::cli {

namespace {

// Lists or edits the phone book file named by the project's DefaultPhoneBook option. The
// subcommand is taken off the arguments, the project and then the book are loaded, and list prints
// each row as "site | number". add and remove change the rows in memory and share one save at the
// end, so the file is rewritten only after a change succeeded.
int RunPhoneBook(CliContext& ctx) {
    if (ctx.args.isEmpty()) return UsageError(ctx, "phonebook needs a subcommand: list, add, remove");
    const QString sub = ctx.args.takeFirst();
    project::THollindeProject p;
    if (!LoadCliProject(ctx, &p)) return kExitBadInput;
    const QString file = p.Options.DefaultPhoneBook;
    project::TPhoneBook book;
    QString error;
    if (!book.LoadPhoneNumbers(file, &error)) {
        ctx.err << "tarvik-cli: " << error << "\n";
        return kExitBadInput;
    }
    if (sub == "list") {
        if (!ctx.args.isEmpty()) return UsageError(ctx, "phonebook list takes no arguments");
        for (const auto& r : book.Rows) ctx.out << r.Site << " | " << r.Number << "\n";
        return kExitOk;
    }
    if (sub == "add") {
        if (ctx.args.size() != 2) return UsageError(ctx, "phonebook add SITE NUMBER");
        // A refused add is a usage error, while a refused remove is bad input.
        if (!book.Add(ctx.args[0], ctx.args[1], &error)) return UsageError(ctx, error);
    } else if (sub == "remove") {
        if (ctx.args.size() != 1) return UsageError(ctx, "phonebook remove SITE");
        if (!book.Remove(ctx.args[0], &error)) {
            ctx.err << "tarvik-cli: " << error << "\n";
            return kExitBadInput;
        }
    } else {
        // An unknown subcommand is caught only after the project and the book have loaded, so a
        // load error is reported first.
        return UsageError(ctx, "unknown phonebook subcommand " + sub);
    }
    if (!book.SavePhoneNumbers(file, &error)) {
        ctx.err << "tarvik-cli: " << error << "\n";
        return kExitBadInput;
    }
    return kExitOk;
}

}  // namespace

TARVIK_CLI_COMMAND("phonebook", "list, add and remove sites of the project's phone book",
                   "tarvik-cli [--project DIR] phonebook list\n"
                   "tarvik-cli [--project DIR] phonebook add SITE NUMBER   add a site or change its number\n"
                   "tarvik-cli [--project DIR] phonebook remove SITE",
                   RunPhoneBook);

}  // namespace tarvik::cli
