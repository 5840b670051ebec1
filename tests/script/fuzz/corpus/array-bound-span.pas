var a: array[Low(Int64)..High(Int64)] of Byte;
begin end.
