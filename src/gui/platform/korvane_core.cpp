/*
 * Builds timers that forward every timer id to the document, bundles timers, socket, clock and
 * caller's shell into the document's platform, and guards Close with a once-only flag.
 */
#include "korvane_core.h"

namespace korvane {

KorvaneCore::KorvaneCore(IShell& shell)
    : m_timers([this](int id) {
          if (m_doc) m_doc->OnTimer(id);
      }),
      m_platform{m_timers, m_socket, m_clock, shell},
      m_doc(std::make_unique<CVeldDoc>(m_platform)) {}

KorvaneCore::~KorvaneCore() {
    Close();
    m_doc.reset();
}

void KorvaneCore::StartRealTime() {
    m_closed = false;
    m_doc->m_holdDisplay = 0;
    m_doc->m_link.SwitchRunMode(0);
}

void KorvaneCore::Close() {
    if (m_closed) return;
    m_closed = true;
    m_doc->Close();
}

}  // namespace korvane
