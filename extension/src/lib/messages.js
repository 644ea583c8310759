// What the service worker accepts from the extension's own popup, and from no one else. Pages and content
// scripts never get a code or the token: a message from a tab, from another extension or of another shape
// is not answered.

// Whether a connecting port comes from this extension's popup: same extension and the popup's own address
// (a content script's is its page's). Pages can't open or frame the popup: it isn't web-accessible.
export function isPopupSender(sender, extensionId, popupUrl) {
  if (!sender || sender.id !== extensionId) return false;
  if (typeof sender.url !== 'string') return false;
  const url = sender.url.split(/[?#]/)[0];
  return url === popupUrl;
}

const isText = (v, max = 512) => typeof v === 'string' && v.length > 0 && v.length <= max;

// The popup's request in a checked form, or null when its shape is wrong.
export function checkPopupRequest(message) {
  if (!message || typeof message !== 'object' || Array.isArray(message)) return null;
  const { id, kind } = message;
  if (!Number.isSafeInteger(id)) return null;
  switch (kind) {
    case 'load':
      return { id, kind, retry: message.retry === true };
    case 'pair':
      if (message.code === undefined || message.code === null) return { id, kind, code: null };
      // Text only: a number would lose a leading zero (and a test on it would pass 123456 as text).
      return typeof message.code === 'string' && /^\d{6}$/.test(message.code) ? { id, kind, code: message.code } : null;
    case 'accounts':
      return { id, kind };
    case 'codes': {
      const ids = message.accountIds;
      if (!Array.isArray(ids) || ids.length > 10000 || !ids.every((a) => isText(a, 128))) return null;
      return { id, kind, accountIds: ids };
    }
    case 'code':
      return isText(message.accountId, 128) ? { id, kind, accountId: message.accountId } : null;
    case 'setDomain':
      return isText(message.accountId, 128) && isText(message.domain, 253)
        ? { id, kind, accountId: message.accountId, domain: message.domain }
        : null;
    case 'open':
      return message.screen === 'add' || message.screen === 'settings'
        ? { id, kind, screen: message.screen }
        : null;
    default:
      return null;
  }
}

// An error as the popup receives it: the program's refusal with its code and sentence, or the connection's
// state.
export function describeError(error) {
  if (error && error.name === 'BridgeError') {
    return { kind: 'refused', code: error.code, message: error.message };
  }
  if (error && error.name === 'NotRunning') return { kind: 'notRunning' };
  return { kind: 'lost' };
}
