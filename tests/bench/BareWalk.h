#pragma once
// The engine driven along the catalogue path by bare scripts, with no
// document model, host or rules: the baseline of the walk benchmarks.
namespace bare_walk {
// On the home page: the "View more..." link of the new-additions section.
constexpr const char* kClickMoreLink =
    "for (const a of document.links) if (a.textContent === 'View more...' && "
    "a.parentElement.parentElement.innerHTML.includes('New eBooks Additions')) { a.click(); break; }";
// On the list page: the first drop-down to its first option, change fired.
constexpr const char* kChooseFirstOption =
    "const s = document.querySelector('select'); s.selectedIndex = 0;"
    "s.dispatchEvent(new Event('change', {bubbles: true}));";
}  // namespace bare_walk
