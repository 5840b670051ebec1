type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Boolean;
  G1: Integer;
  G2: string;
  G3: TArr;
  G4: TArr;
  G5: Integer;
  G6: TArr;
  G7: Int64;
  G8: string;
  C11: Integer;
begin
  try
    try
      Print(Chr(G5));
      G5 := (G5 shl 39);
      G5 := G1;
    except
      on E9: ERangeError do
        Print(((E9.ClassName + ': ') + E9.Message));
      on E10: EDivByZero do
        Print(((E10.ClassName + ': ') + E10.Message));
    end;
    Dec(G7);
    begin
      C11 := 0;
      while (C11 > 0) do
      begin
        Dec(C11);
        if (255 >= (-(2147483647 * (-1)))) then
          begin
            G3[G7] := (G7 * (C11 shl G4[((Length('hello') and 3) + 1)]));
            Print(G7);
          end;
        Inc(G5, Length(#220'n'#239'c'#246'de '#8364));
      end;
    end;
    G7 := (G5 mod (G1 div (G1 and (-25))));
    Print(((-1099511627776) div (Int64(-1) - 9223372036854775806)));
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
