/*
 * Maps each route to the effect flags and short title of a hand-reviewed row in a constant table,
 * matched by the route's command text. FromRow turns a row's letter string into the four flags of
 * Hints. HintsFor builds, on its first call, a vector parallel to All() that holds the converted
 * row for every route, or nothing when no row names the route's command. Later calls find a route
 * that lives in All() by its position in that storage, and find any other route by its noun and
 * verb first. The table is read-only once built, and it needs All() to hand back the same storage
 * on every call.
 */
#include "routes/hints.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::routes {

namespace {

// One letter a hint, so each row reads at a glance: R read-only, D destructive, I idempotent,
// O open-world.
struct Row {
  // Compared whole against Route::Command(), which is the noun and verb joined by a space, or the
  // bare noun for a route with no verb, such as "estimate".
  std::string_view command;
  std::string_view hints;
  // Points at a string literal, so the title handed out through Hints stays valid for the whole
  // run.
  std::string_view title;
};

// Reviewed by what each command does, not by its HTTP method: a POST that only asks is
// read-only, a POST that reverts is destructive, and setting one value is not an overwrite of
// anything the user would miss (the change history keeps it), but rewriting a whole text,
// replacing a file or renumbering is. A question that spends credits changes nothing and is
// read-only here; spending is Route::Credits, which every front end weighs on its own.
constexpr Row kRows[] = {
    // SELECT
    {"select", "RI", "Pick out the shots, scenes or characters you mean"},
    {"scene list", "RI", "List scenes"},
    {"scene get", "RI", "Show a scene"},
    {"shot list", "RI", "List shots"},
    {"shot get", "RI", "Show a shot"},
    {"shot cast", "RI", "Show who is in a shot"},
    {"shot layers", "RI", "Show a shot's data layers"},
    {"layer list", "RI", "List the data layers"},
    {"character list", "RI", "List characters"},
    {"character get", "RI", "Show a character"},
    {"set list", "RI", "List sets"},
    {"digital-actor list", "RI", "List digital actors"},
    {"tag list", "RI", "List tags"},
    {"pattern list", "RI", "List cinematography patterns"},
    {"genre list", "RI", "List genres"},
    {"sequence resolve", "RI", "Find the scenes and shots of a named sequence"},
    {"timeline locate", "RI", "Find the shots at a stretch of the timeline"},
    // UPLOAD
    {"asset upload", "O", "Upload a file from this computer"},
    {"asset finalize", "", "Finish an upload"},
    {"script import", "", "Import a script"},
    {"script splice", "D", "Splice script into the movie and renumber"},
    {"note import", "", "Import notes"},
    {"shot set-first-frame", "DI", "Replace a shot's first frame"},
    {"character create", "", "Add a character"},
    {"character add-sheet", "", "Add face references to a character"},
    {"character add-outfit", "", "Make an outfit from an image"},
    {"set add-reference", "", "Attach a reference image to a set"},
    {"project set-brand-kit", "", "Give a movie its brand kit"},
    {"set set-blend", "D", "Replace a set's Blender file"},
    {"mocap add-source", "", "Add motion-capture footage"},
    {"broll add", "", "Add video to the b-roll pool"},
    // DOWNLOAD
    {"asset download", "O", "Download files"},
    {"export first-frames", "O", "Export first frames"},
    {"export videos", "O", "Export rendered videos"},
    {"export prompts", "O", "Export prompts as text files"},
    {"export storyboards", "O", "Export storyboards"},
    {"export script", "O", "Export the script"},
    {"export artifacts", "O", "Export ZORV's working files"},
    {"export captions", "O", "Export caption files"},
    {"export interchange", "O", "Export files for other tools"},
    {"export reports", "O", "Export a report on the movie"},
    {"export cut", "O", "Export the assembled cut"},
    {"export blender-package", "O", "Export a Blender package"},
    // CHANGE: performance, characters, scenes and sets
    {"shot set-acting", "I", "Set what a character does in a shot"},
    {"shot set-posture", "I", "Set a character's posture in a shot"},
    {"shot set-blocking", "I", "Place a character in a shot"},
    {"shot set-emotion", "I", "Set what a character feels in a shot"},
    {"shot add-cast", "", "Add a character to a shot"},
    {"shot remove-cast", "DI", "Take a character out of a shot"},
    {"shot set-outfit", "I", "Dress a character for one shot"},
    {"character set-default-outfit", "I", "Set a character's default outfit"},
    {"outfit update", "I", "Say what an outfit is made of"},
    {"character set-appearance", "I", "Change how a character looks"},
    {"character set-casting", "I", "Cast a digital actor in a role"},
    {"character set-voice", "I", "Set how a character sounds"},
    {"scene set-time-of-day", "I", "Set when a scene happens"},
    {"scene set-location", "DI", "Rewrite where a scene takes place"},
    {"scene set-set", "I", "Point a scene at another set"},
    {"shot set-weather", "I", "Set the weather in a shot"},
    {"shot set-amount-in-shot", "I", "Set how much of the set a shot takes in"},
    {"set add-object", "", "Put an object into a set"},
    {"set update-object", "I", "Move or resize an object in a set"},
    {"set remove-object", "DI", "Take an object out of a set"},
    {"set set-surface", "DI", "Redo a set's floor, walls or ceiling"},
    {"set set-prompt", "DI", "Rewrite a set's prompt"},
    {"set set-default-camera", "I", "Set where the camera starts on a set"},
    {"set ground-plane", "", "Line a flat plate up with the ground"},
    // CHANGE: camera, look, prompts and structure
    {"shot set-camera", "I", "Set a shot's size, angle and height"},
    {"shot set-lens", "I", "Put a lens on a shot"},
    {"shot set-movement", "I", "Set how the camera moves in a shot"},
    {"shot set-focus", "I", "Set what a shot is focused on"},
    {"shot set-keyframes", "I", "Edit a shot's keyframes"},
    {"shot set-pattern", "I", "Shoot a shot with a cinematography pattern"},
    {"shot set-lighting", "I", "Light a shot"},
    {"shot set-grade", "I", "Grade a shot"},
    {"shot set-style-preset", "I", "Put a named look on a shot"},
    {"shot set-quality", "I", "Set a shot's render quality"},
    {"shot set-aspect", "I", "Give a shot its own aspect ratio"},
    {"shot prompts", "RI", "Read a shot's prompts"},
    {"shot set-prompt", "DI", "Rewrite one of a shot's prompts"},
    {"prompt terms", "D", "Add or strip words across many shots' prompts"},
    {"scene set-text", "DI", "Rewrite a scene's text"},
    {"scene create", "", "Add a scene"},
    {"scene delete", "DI", "Delete a scene"},
    {"scene move", "D", "Move a scene and renumber"},
    {"scene rename", "I", "Rename a scene"},
    {"scene set-duration", "DI", "Set a scene's length and rebalance its shots"},
    {"shot create", "", "Add shots to a scene"},
    {"shot delete", "DI", "Delete a shot"},
    {"shot move", "D", "Move a shot and renumber"},
    {"shot duplicate", "", "Copy a shot for an alternative take"},
    {"shot set-duration", "I", "Pin a shot to an exact length"},
    {"project renumber", "DI", "Renumber a movie's scenes and shots"},
    {"line update", "DI", "Rewrite a line of dialogue"},
    {"line shots", "RI", "Find the shots a line plays in"},
    {"broll place", "", "Place b-roll in the cut"},
    // CHANGE: tags, locks, review and history
    {"tag add", "I", "Tag shots or scenes"},
    {"tag remove", "DI", "Take tags off shots or scenes"},
    {"lock create", "", "Lock work against changes"},
    {"lock list", "RI", "List locks"},
    {"lock delete", "DI", "Unlock work"},
    {"shot approve", "I", "Approve a shot"},
    {"shot reject", "I", "Reject a shot"},
    {"change list", "RI", "List changes"},
    {"change get", "RI", "Show a change"},
    {"change revert", "D", "Revert a change"},
    {"batch revert", "D", "Undo everything a batch did"},
    {"version list", "RI", "List versions"},
    {"version restore", "D", "Restore an earlier version"},
    {"version diff", "RI", "Compare two versions"},
    {"snapshot create", "", "Save a snapshot of the movie"},
    // GENERATE
    {"batch create", "O", "Start a batch"},
    {"batch list", "RI", "List running batches"},
    {"batch get", "RI", "Show a batch"},
    {"batch pause", "I", "Pause a batch"},
    {"batch resume", "I", "Resume a batch"},
    {"batch cancel", "DI", "Cancel a batch"},
    {"batch retry", "", "Retry a batch's failed items"},
    {"plan execute", "", "Run a plan you approved"},
    {"job get", "RI", "Show a job"},
    {"audit continuity", "R", "Check the movie's continuity"},
    {"audit consistency", "R", "Check a character's consistency"},
    {"audit diagnose", "R", "Diagnose a shot"},
    {"audit apply-fixes", "", "Apply fixes from an audit"},
    {"plan outfit-rotation", "R", "Plan who wears what"},
    {"look from-exemplar", "R", "Propose a look from a cinematographer's work"},
    {"blend inspect", "RI", "Measure a Blender file"},
    {"camera-plan derive", "", "Work out camera positions for a set"},
    {"broll match", "R", "Suggest where b-roll fits"},
    {"reframe check", "RI", "Check whether a new aspect ratio needs a re-render"},
    // MANAGE
    {"context get", "RI", "Show the current project"},
    {"context set", "I", "Move to another project"},
    {"context push", "", "Step into another project"},
    {"context pop", "", "Go back to the previous project"},
    {"project list", "RI", "List projects"},
    {"project create", "", "Start a new movie"},
    {"project update", "I", "Change a project's settings"},
    {"project duplicate", "", "Copy a project"},
    {"credits balance", "RI", "Show your credit balance"},
    {"credits history", "RI", "Show where the credits went"},
    {"estimate", "RI", "Price work before running it"},
    {"org list", "RI", "List your orgs"},
    {"org current", "RI", "Show the current org"},
    {"org switch", "I", "Work in another org"},
    {"org members", "RI", "List an org's members"},
    {"org permissions", "RI", "Show what a member may do"},
    {"analytics screen-time", "RI", "Show each character's screen time"},
    {"publish", "O", "Publish the cut"},
    {"capabilities", "RI", "Ask whether ZORV can do something"},
};

// Sets each flag by whether its letter appears anywhere in the row's string. So "DI" gives
// destructive and idempotent with readOnly and openWorld false, and "RI" gives readOnly and
// idempotent.
Hints FromRow(const Row& row) {
  auto has = [&row](char c) { return row.hints.find(c) != std::string_view::npos; };
  return {.readOnly = has('R'),
          .destructive = has('D'),
          .idempotent = has('I'),
          .openWorld = has('O'),
          .title = row.title};
}

}  // namespace

// Returns a pointer into a function-local table that lives for the rest of the program, or nullptr
// for a route whose command has no row.
const Hints* HintsFor(const Route& r) {
  // Built once, in table order, beside All(); a route is found by its own index.
  static const std::vector<std::optional<Hints>> kByRoute = [] {
    // One slot per route of All(), in the same order, so a route's position in All() is its index
    // here. The language runs this initializer once, even when callers arrive on several threads.
    std::vector<std::optional<Hints>> out;
    for (const auto& route : All()) {
      std::optional<Hints> h;
      const std::string command = route.Command();
      // Every row is checked with no early exit, so if two rows named one command, the later row
      // would be kept. A route that no row names keeps an empty optional.
      for (const auto& row : kRows) {
        if (row.command == command) h = FromRow(row);
      }
      // Pushed even when empty, so the slots stay aligned with All() and a local route such as
      // "login" maps to nothing.
      out.push_back(h);
    }
    return out;
  }();
  // Fetched after the static is built, and used both for the bounds check and for the index.
  const auto& all = All();
  // Tells a route that lives in All()'s storage from a copy held elsewhere by comparing its
  // address against the storage's bounds.
  if (&r < all.data() || &r >= all.data() + all.size()) {
    // A copy of a route: found by its command.
    const Route* same = Lookup(r.noun, r.verb);
    // A noun and verb with no route give nullptr. Otherwise the recursive call receives an element
    // of All() and answers through the index branch.
    return same == nullptr ? nullptr : HintsFor(*same);
  }
  // The address difference is the route's position. For example, the third route of All() reads
  // slot 2, which was filled from that same route's command when the table was built.
  const auto& h = kByRoute[static_cast<size_t>(&r - all.data())];
  // An empty slot becomes nullptr, and a filled one is returned by its address inside the static
  // table.
  return h ? &*h : nullptr;
}

}  // namespace zorv::routes
