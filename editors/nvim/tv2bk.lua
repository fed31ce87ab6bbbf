-- SPDX-License-Identifier: MIT
-- tv2bk-lsp for Tavimo help sources (*.tav) in Neovim 0.7, from init.lua: dofile() this file
-- or paste it there. One server runs per project folder (the nearest folder above the file
-- that holds .git, else the current folder); vim.g.tv2bk_server_cmd replaces the command.
vim.api.nvim_create_autocmd({ 'BufNewFile', 'BufRead' }, {
  pattern = '*.tav',
  command = 'setfiletype tavimo',
})
-- A new source is saved as tv2bk reads it: code page 437, CR LF. Existing ones keep theirs.
vim.api.nvim_create_autocmd('BufNewFile', {
  pattern = '*.tav',
  callback = function()
    vim.bo.fileformat = 'dos'
    vim.bo.fileencoding = 'cp437'
  end,
})

local clients = {}

local function project_folder(file)
  local git = vim.fn.finddir('.git', vim.fn.fnamemodify(file, ':p:h') .. ';')
  if git ~= '' then
    return vim.fn.fnamemodify(git, ':p:h:h')
  end
  return vim.fn.getcwd()
end

local function attach(args)
  -- Tabs stay tabs, and a save writes no line end the file did not have.
  vim.opt_local.expandtab = false
  vim.opt_local.tabstop = 8
  vim.opt_local.fixendofline = false
  local folder = project_folder(vim.api.nvim_buf_get_name(args.buf))
  local id = clients[folder]
  if not (id and vim.lsp.get_client_by_id(id)) then
    id = vim.lsp.start_client({
      name = 'tv2bk',
      cmd = vim.g.tv2bk_server_cmd or { 'tv2bk-lsp', '--stdio' },
      root_dir = folder,
      workspace_folders = { { uri = vim.uri_from_fname(folder), name = folder } },
      -- The encoding and line ends of new files; existing ones are read from the disk.
      init_options = { encoding = 'cp437', eol = 'crlf' },
      -- Each change goes to the server at once: it merges queued edits itself.
      flags = { debounce_text_changes = 0 },
    })
    clients[folder] = id
  end
  vim.lsp.buf_attach_client(args.buf, id)
end

vim.api.nvim_create_autocmd('FileType', { pattern = 'tavimo', callback = attach })

-- :Tv2bkPreview shows what tv2bk writes for the current source, in a new window.
vim.api.nvim_create_user_command('Tv2bkPreview', function()
  local source = vim.api.nvim_get_current_buf()
  local params = { command = 'tv2bk.preview', arguments = { vim.uri_from_bufnr(source) } }
  vim.lsp.buf_request(source, 'workspace/executeCommand', params, function(err, result)
    -- result.text: the converted bytes as code page 437 glyphs, each line ended by CR LF.
    if err or type(result) ~= 'table' or type(result.text) ~= 'string' then
      vim.notify('tv2bk preview: ' .. (err and err.message or 'no answer'), vim.log.levels.ERROR)
      return
    end
    vim.cmd('vnew')
    vim.bo.buftype = 'nofile'
    vim.api.nvim_buf_set_lines(0, 0, -1, false, vim.split(result.text, '\r?\n'))
    vim.bo.modifiable = false
  end)
end, {})
