type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Integer;
  G1: Variant = 'v';
  G2: string;
  G3: Boolean;
  G4: Integer;
  G5: string;
  G6: Integer;
  G7: Boolean;
  C8: Integer;
  I9: Integer;
begin
  try
    Print(10);
    Print(Int64(0));
    G0 := (G0 * G6);
    Inc(G4);
    begin
      C8 := 2;
      while (C8 > 0) and G3 do
      begin
        Dec(C8);
        raise Exception.Create('ab');
      end;
    end;
    for I9 := (-1) to (G6 mod 4) do
      begin
        Print(G3);
        Print(G2[(-2147483649)]);
      end;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
