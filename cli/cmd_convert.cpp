// zek-cli convert and relabel: the file operations on a session already on this computer.

#include <filesystem>

#include "cli/cli_common.h"
#include "collect/session_files.h"
#include "mychron/xrk.h"

namespace zek::cli {

namespace {

// Looks at the last extension only, dot included, and lowers the file's side alone, so ext must be
// given in lower case: "RUN.XRZ" matches ".xrz", "run.xrz.bak" yields ".bak" and does not.
bool has_extension(const std::filesystem::path& p, const char* ext) {
  std::string e = p.extension().string();
  // A non-ASCII byte can be negative as a plain char, which std::tolower must not be given.
  for (auto& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == ext;
}

}  // namespace

void add_convert_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand("convert", "Convert a downloaded .xrz session into .xrk");
  // Shared ownership keeps the string alive after this function returns: the parser fills it
  // later, and the run lambda reads it later still.
  auto file = std::make_shared<std::string>();
  sub->add_option("FILE", *file, "The .xrz file")->required();
  sub->callback([&cmd, &out, file] {
    cmd.run = [&out, file] {
      const std::filesystem::path xrz(*file);
      if (!has_extension(xrz, ".xrz")) {
        out.error("Not an .xrz file: " + *file);
        return int(EXIT_USAGE);
      }
      std::error_code ec;
      // With an error_code a failed lookup gives false instead of an exception, so it also ends in
      // this message.
      if (!std::filesystem::is_regular_file(xrz, ec)) {
        out.error("No such file: " + *file);
        return int(EXIT_FAILED);
      }
      auto xrk = convert_session_file(xrz);
      if (!xrk) {
        out.error("Conversion failed: " + *file + " is left as it was");
        return int(EXIT_FAILED);
      }
      out.line("Converted: " + xrk->string());
      return int(EXIT_OK);
    };
  });
}

// Like convert, this runs without with_engine, so EXIT_LOCKED never comes from here; a wrong
// extension gives EXIT_USAGE, a failed rewrite EXIT_FAILED.
void add_relabel_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand("relabel", "Set the session label stored in an .xrk file");
  auto file = std::make_shared<std::string>();
  auto label = std::make_shared<std::string>();
  sub->add_option("FILE", *file, "The .xrk file")->required();
  sub->add_option("LABEL", *label, "The session label (for example \"Race 1\")")->required();
  sub->callback([&cmd, &out, file, label] {
    cmd.run = [&out, file, label] {
      const std::filesystem::path xrk(*file);
      if (!has_extension(xrk, ".xrk")) {
        out.error("Not an .xrk file: " + *file);
        return int(EXIT_USAGE);
      }
      // Holds either the line to print or a failure with its message, so it is tested before being
      // dereferenced.
      auto relabelled = rewrite_xrk_venue_type(xrk, *label);
      if (!relabelled) {
        out.error("Relabel failed: " + relabelled.failure().message);
        return int(EXIT_FAILED);
      }
      out.line(*relabelled);
      return int(EXIT_OK);
    };
  });
}

}  // namespace zek::cli
