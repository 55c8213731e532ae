// What a screen reader finds on a page: the browser's own accessibility tree, read through the
// DevTools protocol, so names come from the browser's computation rather than from ours.

const CONTROL_ROLES = new Set(['button', 'checkbox', 'combobox', 'link', 'menuitem', 'radio', 'slider', 'switch', 'tab', 'textbox']);

// The controls a screen reader reaches (shown, not inert), each as {role, name, id}: `id` is
// the element's id, else its tag and classes.
export async function reachable_controls(page) {
  const session = await page.context().newCDPSession(page);
  try {
    const { nodes } = await session.send('Accessibility.getFullAXTree');
    const controls = [];
    for (const node of nodes) {
      if (node.ignored || !CONTROL_ROLES.has(node.role?.value) || node.backendDOMNodeId === undefined) continue;
      const { node: element } = await session.send('DOM.describeNode', { backendNodeId: node.backendDOMNodeId });
      const attributes = Object.fromEntries(
        (element.attributes ?? []).flatMap((value, index, all) => (index % 2 === 0 ? [[value, all[index + 1]]] : [])),
      );
      const id = attributes.id ? `#${attributes.id}` : `${element.localName}.${(attributes.class ?? '').split(' ').join('.')}`;
      controls.push({ role: node.role.value, name: String(node.name?.value ?? '').trim(), id });
    }
    return controls;
  } finally {
    await session.detach();
  }
}

// The controls without a name a screen reader could read ("×" reads as a multiplication sign).
export async function unnamed_controls(page) {
  return (await reachable_controls(page)).filter((control) => control.name === '' || control.name === '×');
}
