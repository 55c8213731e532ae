// Download progress of an update as the button shows it: the received share of the announced
// size in whole percent, halves rounded up; nothing while the size is unknown.
export function update_percentage(received, total) {
  if (!(total > 0)) return null;
  return Math.floor((received / total) * 100 + 0.5);
}

// Folds one progress message ({event, data}) into the tally {total, received}.
export function tally_progress(tally, message) {
  switch (message?.event) {
    case 'Started':
      return { total: Number(message.data?.contentLength) || 0, received: 0 };
    case 'Progress':
      return { ...tally, received: tally.received + (Number(message.data?.chunkLength) || 0) };
    default:
      return tally;
  }
}
